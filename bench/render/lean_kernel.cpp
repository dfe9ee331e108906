/*
 * Measures the lean kernel's sample rate. It builds a synthetic n^3 byte volume, and its strip
 * layout when the reads use strips, then runs leanWalk once with 1024 packets to calibrate. It
 * scales the packet count so that one run takes about a fifth of the requested time, then takes
 * the median of five runs in wall-clock and processor time. The checksum of every run, calibration
 * included, adds up in the returned rate.
 */
#include "bench/render/lean_kernel.h"

#include <omp.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/render/lean_walk.h"

namespace {

double cpuNow() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

const char* leanReadsName(LeanReads reads) {
    switch (reads) {
        case LeanReads::BytesGathers:
            return "bytes, gathers";
        case LeanReads::StripsGathers:
            return "strips, gathers";
        case LeanReads::StripsLoads:
            return "strips, loads";
    }
    return "?";
}

LeanRate leanSampleRate(int threads, double seconds, LeanReads reads, int n) {
    // Rates start at zero, so an unsupported processor or a failed strip build returns zeros with
    // the thread count filled in; a thread count of 0 or less means OpenMP's maximum.
    LeanRate rate{0, 0, threads > 0 ? threads : omp_get_max_threads(), 0};
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return rate;
    n = std::max(n, 8);
    std::vector<uint8_t> bytes(static_cast<size_t>(n) * n * n + 64);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                bytes[(static_cast<size_t>(z) * n + y) * n + x] =
                    static_cast<uint8_t>(96 + (x * 3 + y * 5 + z * 7) % 160);
    const kern::VolumeSampler sampler{
        bytes.data(), n, n, n, static_cast<float>(n), static_cast<float>(n), static_cast<float>(n)};
    kern::VolumeStrips strips;
    if (reads != LeanReads::BytesGathers) {
        kern::buildVolumeStrips(sampler, strips, 1);
        if (!strips.bytes.get()) return rate;
    }
    const LeanVolume v{n, bytes.data(), strips.bytes.get(), strips.shape};
    auto once = [&](long packets, double& wall, double& cpu) {
        const double c0 = cpuNow();
        const auto t0 = std::chrono::steady_clock::now();
        const double samples = leanWalk(v, reads, packets, 256, rate.threads, rate.checksum);
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu = cpuNow() - c0;
        return samples;
    };
    // Sized so that one run takes about a fifth of `seconds`.
    long packets = 1024;
    double wall = 0, cpu = 0;
    once(packets, wall, cpu);
    // For example, a 2 ms calibration run with seconds = 0.5 gives 1024 * 0.1 / 0.002 = 51200
    // packets. The count is never below 1024, and the 1e-6 floor keeps the division finite.
    packets = std::max(1024L, static_cast<long>(packets * (seconds / 5) / std::max(wall, 1e-6)));
    std::vector<double> perWall, perCpu;
    for (int r = 0; r < 5; ++r) {
        const double samples = once(packets, wall, cpu);
        perWall.push_back(samples / wall);
        perCpu.push_back(samples / cpu);
    }
    std::sort(perWall.begin(), perWall.end());
    std::sort(perCpu.begin(), perCpu.end());
    // Index 2 of the five sorted rates is their median.
    rate.perSecond = perWall[2];
    rate.perCpuSecond = perCpu[2];
    return rate;
}
