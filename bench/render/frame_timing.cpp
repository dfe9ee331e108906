/*
 * Times frames of whatever scene the render state holds by calling renderToHost into one reused
 * pixel buffer, with wall-clock time from steady_clock and process processor time from
 * clock_gettime. timeFrames renders one untimed frame before the timed ones. timeAlternating calls
 * timeFrames once per setting in each round and takes medians of the times and of the per-round
 * ratios. samplesOfView rebuilds the inverse view matrix from the current rotation and translation
 * before counting samples.
 */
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

}  // namespace

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // Empty input gives 0, and an even count averages the two middle values; for example {1, 2, 3,
    // 4} gives 2.5.
    return n ? (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2) : 0.0;
}

FrameTiming timeFrames(int frames) {
    std::vector<uint32_t> pixels;
    gpu::Status s = renderToHost(pixels);
    std::vector<double> times, cpu;
    // Stops at the first failed frame, so the status is that of the last frame rendered; if the
    // warm-up frame fails, no times are taken and the result is zeros.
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

AlternatingTiming timeAlternating(int rounds, const std::function<void()>& setFirst,
                                  const std::function<void()>& setSecond) {
    std::vector<double> ms[2], cpu[2], ratio, cpuRatio;
    AlternatingTiming out{};
    for (int r = 0; r < rounds; ++r) {
        setFirst();
        const FrameTiming a = timeFrames(1);
        setSecond();
        const FrameTiming b = timeFrames(1);
        out.first.status = a.status;
        out.second.status = b.status;
        ms[0].push_back(a.ms);
        ms[1].push_back(b.ms);
        cpu[0].push_back(a.cpuMs);
        cpu[1].push_back(b.cpuMs);
        // Ratios are taken within a round before the median, so a load that changes between rounds
        // falls on both sides of each ratio alike.
        ratio.push_back(a.ms / b.ms);
        cpuRatio.push_back(a.cpuMs / b.cpuMs);
    }
    if (rounds < 1) return out;
    out.first.ms = median(ms[0]);
    out.first.cpuMs = median(cpu[0]);
    out.second.ms = median(ms[1]);
    out.second.cpuMs = median(cpu[1]);
    out.ratio = median(ratio);
    out.cpuRatio = median(cpuRatio);
    return out;
}

uint64_t samplesOfView() {
    buildViewMatrix(viewRotation, viewTranslation, invViewMatrix);
    float3x4 m;
    std::memcpy(&m, invViewMatrix, sizeof m);
    return kern::countSamples(width, height, currentRenderArgs(nullptr), m, box);
}
