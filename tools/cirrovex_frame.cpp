// cirrovex-frame: one view of a volume rendered into memory and written as a
// PNG, with no window and no X server; with --frames, a timing of the frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kernel/render_cpu.h"
#include "render/frame.h"
#include "render/render_state.h"
#include "tools/png_file.h"
#include "tools/view_options.h"
#include "tools/view_setup.h"

namespace {

// Prints the message with the tool's prefix, skipping an empty one, and returns 1 so callers can
// return it as the exit status.
int fail(const std::string& message) {
    if (!message.empty()) std::fprintf(stderr, "cirrovex-frame: %s\n", message.c_str());
    return 1;
}

uint64_t samplesPerFrame() {
    float3x4 m;
    // The matrix is copied by memcpy, so invViewMatrix must hold at least sizeof(float3x4) bytes
    // in the same layout.
    std::memcpy(&m, invViewMatrix, sizeof m);
    return kern::countSamples(width, height, currentRenderArgs(nullptr), m, box);
}

int run(const cvx::ViewOptions& o) {
    std::string error;
    if (!cvx::prepareFrames(o, error)) return fail(error);

    std::vector<uint32_t> pixels;
    // This first frame is never timed; without --frames it is the image that gets written.
    gpu::Status s = renderToHost(pixels);
    if (s != gpu::Status::Success)
        return fail(std::string("rendering failed: ") + gpu::statusString(s));

    if (o.frames) {
        std::vector<double> ms;
        // Stops at the first failed frame; its time is still pushed, but the check below returns
        // before the timings are used.
        for (int i = 0; i < *o.frames && s == gpu::Status::Success; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            s = renderToHost(pixels);
            const auto t1 = std::chrono::steady_clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        if (s != gpu::Status::Success)
            return fail(std::string("rendering failed: ") + gpu::statusString(s));
        std::sort(ms.begin(), ms.end());
        // For an odd count the middle timing is used; for 4 timings of 1, 2, 3 and 5 ms the median
        // is (2 + 3) / 2 = 2.5 ms.
        const double median =
            ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
        std::printf("median %.2f ms per frame\n", median);
        std::printf("%llu samples per frame\n", static_cast<unsigned long long>(samplesPerFrame()));
    }
    // An empty output path skips the PNG; with --frames, the pixels are those of the last timed
    // frame.
    if (!o.outPath.empty() &&
        !cvx::writePng(o.outPath, pixels.data(), width, height, o.alpha, error))
        return fail(error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    cvx::ViewOptions o;
    if (const std::optional<int> status = cvx::takeViewOptions(argc, argv, true, o)) return *status;
    const int status = run(o);
    cvx::releaseScene();
    return status;
}
