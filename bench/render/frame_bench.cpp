// cirrovex-frame's scene, timed for the benchmarks: the same options and the
// same set-up, then the median wall-clock and processor milliseconds per
// frame (processor time holds steadier than wall-clock time while other work
// shares the machine).
//
//   frame_bench --volume PATH [cirrovex-frame's options] [--frames N] [--no-skipping]
//
// --no-skipping turns the CPU backend's empty-space skipping off. Prints "median X ms per frame,
// processor Y ms per frame" and "N samples per frame"; 7 frames unless --frames says otherwise.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/render/frame_timing.h"
#include "kernel/render_cpu.h"
#include "tools/view_options.h"
#include "tools/view_setup.h"

namespace {

int fail(const std::string& message) {
    // An empty message: the GPU layer has already said why.
    if (!message.empty()) std::fprintf(stderr, "frame_bench: %s\n", message.c_str());
    return 1;
}

int run(const cvx::ViewOptions& o) {
    std::string error;
    if (!cvx::prepareFrames(o, error)) return fail(error);
    const FrameTiming t = timeFrames(o.frames.value_or(7));
    if (t.status != gpu::Status::Success)
        return fail(std::string("rendering failed: ") + gpu::statusString(t.status));
    std::printf("median %.2f ms per frame, processor %.2f ms per frame\n", t.ms, t.cpuMs);
    std::printf("%llu samples per frame\n", static_cast<unsigned long long>(samplesOfView()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-skipping") == 0)
            kern::setEmptySpaceSkipping(false);
        else
            args.push_back(argv[i]);
    }
    const int count = static_cast<int>(args.size());
    args.push_back(nullptr);  // as argv ends
    cvx::ViewOptions o;
    std::string error;
    if (!cvx::parseViewOptions(count, args.data(), true, o, error)) {
        std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
        return 2;
    }
    if (o.help) {
        std::printf(
            "frame_bench: cirrovex-frame's scene timed, wall-clock and processor time;\n"
            "--no-skipping turns empty-space skipping off.\n%s",
            cvx::viewUsage(true).c_str());
        return 0;
    }
    if (!o.outPath.empty()) {
        std::fputs("frame_bench: --out is cirrovex-frame's\n", stderr);
        return 2;
    }
    const int status = run(o);
    cvx::releaseScene();
    return status;
}
