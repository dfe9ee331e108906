// The same frame on volumes of 256^3, 512^3 and 768^3, in one process: the
// synthetic volume (no transparent voxel under the 256-entry ramp, nothing to
// skip) at 512 x 512, 31.08 M samples at every size, in both compositing
// orders. Rounds take the sizes in turn, so that a shared machine's load
// falls on all alike; each round uploads the size anew and times its first
// frame (the layout's build and one frame), then `frames` frames of each
// order. Prints per size and order the median milliseconds and processor
// time per frame, the sample rate (the back-to-front samples over the frame's
// time) and its ratio to 256^3, and the first frame's time.
//
//   size_bench [rounds] [frames] [sizes...]
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/render/bench_scenes.h"
#include "bench/render/frame_timing.h"
#include "render/frame.h"
#include "render/render_state.h"
#include "render/upload.h"

namespace {

struct Size {
    int n = 0;
    std::vector<unsigned char> bytes;
    double samples = 0;
    std::vector<double> first, ms[2], cpu[2];  // [0] back to front, [1] front to back
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<Size> sizes;
    for (int i = 3; i < argc; ++i) sizes.emplace_back().n = std::atoi(argv[i]);
    if (sizes.empty())
        for (int n : {256, 512, 768}) sizes.emplace_back().n = n;
    gpu::selectBackend(gpu::Backend::Cpu);
    uploadRamp();
    setImageSize(512, 512);
    for (Size& s : sizes) s.bytes = syntheticVolume(s.n);

    for (int r = 0; r < rounds; ++r) {
        for (Size& s : sizes) {
            const int dims[3] = {s.n, s.n, s.n};
            copy_ML_volume(s.bytes.data(), dims);
            frontToBack = false;
            if (s.samples == 0) s.samples = static_cast<double>(samplesOfView());
            std::vector<uint32_t> pixels;
            const auto t0 = std::chrono::steady_clock::now();
            renderToHost(pixels);
            const auto t1 = std::chrono::steady_clock::now();
            s.first.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            for (int order = 0; order < 2; ++order) {
                frontToBack = order == 1;
                const FrameTiming t = timeFrames(frames);
                s.ms[order].push_back(t.ms);
                s.cpu[order].push_back(t.cpuMs);
            }
        }
        std::fprintf(stderr, "  ... round %d of %d\n", r + 1, rounds);
    }

    std::printf("%d threads, %d rounds of %d frames, 512 x 512, median per frame\n",
                omp_get_max_threads(), rounds, frames);
    const char* names[2] = {"back to front", "front to back"};
    for (int order = 0; order < 2; ++order) {
        std::printf("%s:\n", names[order]);
        const Size& ref = sizes.front();
        const double refMs = median(ref.ms[order]), refCpu = median(ref.cpu[order]);
        for (const Size& s : sizes) {
            const double ms = median(s.ms[order]), cpu = median(s.cpu[order]);
            std::printf(
                "  %4d^3  %6.2f M samples  %7.1f ms (cpu %7.1f)  %7.1f M samples/s  "
                "rate vs %d^3: %4.0f%% (cpu %4.0f%%)\n",
                s.n, s.samples / 1e6, ms, cpu, s.samples / (ms / 1e3) / 1e6, ref.n,
                100.0 * (s.samples / ms) / (ref.samples / refMs),
                100.0 * (s.samples / cpu) / (ref.samples / refCpu));
        }
    }
    std::printf("first frame of a new volume (layout and tables built, back to front):\n");
    for (const Size& s : sizes)
        std::printf("  %4d^3  %7.1f ms, a steady frame %7.1f ms\n", s.n, median(s.first),
                    median(s.ms[0]));
    releaseUploads();
    return 0;
}
