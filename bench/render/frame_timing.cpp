#include "bench/render/frame_timing.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "kernel/render_cpu.h"
#include "render/frame.h"
#include "render/render_state.h"
#include "render/view_matrix.h"

namespace {

double cpuNow() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

FrameTiming timeFrames(int frames) {
    std::vector<uint32_t> pixels;
    gpu::Status s = renderToHost(pixels);
    std::vector<double> times, cpu;
    for (int i = 0; i < frames && s == gpu::Status::Success; ++i) {
        const double c0 = cpuNow();
        const auto t0 = std::chrono::steady_clock::now();
        s = renderToHost(pixels);
        const auto t1 = std::chrono::steady_clock::now();
        cpu.push_back(cpuNow() - c0);
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    if (times.empty()) return FrameTiming{0, 0, s};
    return FrameTiming{median(times), median(cpu), s};
}

uint64_t samplesOfView() {
    buildViewMatrix(viewRotation, viewTranslation, invViewMatrix);
    float3x4 m;
    std::memcpy(&m, invViewMatrix, sizeof m);
    return kern::countSamples(width, height, currentRenderArgs(nullptr), m, box);
}
