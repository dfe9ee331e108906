// Milliseconds per frame and samples per second of the CPU backend for the
// start-up view at 512 x 512: a synthetic 256^3 volume with no voxel below 1
// under a 256-entry ramp, and a real head MRI under the default transfer
// function, each on one thread and on all.
//
//   render_bench [--paths] [frames] [mri.nii.gz]
//   render_bench --reads [rounds] [mri.nii.gz]
//
// Both print the lean kernel's rate (lean_kernel.h), the floor, first.
// --paths adds the same frames through the narrower vector path and without
// empty-space skipping. --reads alternates, frame by frame on all cores, the
// AVX2 path reading with gathers and with plain loads, in both compositing
// orders, and prints each one's samples per processor-second, with the
// synthetic frame also drawn from a 64^3 volume held in cache, and the
// floor once more at the end.
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/render/bench_scenes.h"
#include "bench/render/frame_timing.h"
#include "bench/render/lean_kernel.h"
#include "kernel/render_cpu.h"
#include "render/frame.h"
#include "render/render_state.h"
#include "render/upload.h"
#if CIRROVEX_BENCH_MRI
#include "tools/volume_file.h"
#endif

namespace {

struct Result {
    double ms;
    double samplesPerSecond;
    double cpuMs;  // processor time of all threads per frame: steadier on a shared machine
};

Result measure(int frames, int threads, uint64_t samples) {
    gpu::setCpuThreads(threads);
    const FrameTiming t = timeFrames(frames);
    return Result{t.ms, static_cast<double>(samples) / (t.ms / 1000.0), t.cpuMs};
}

void run(const char* name, int frames, bool paths) {
    if (paths) {
        char label[96];
        std::snprintf(label, sizeof label, "%s, AVX2", name);
        kern::setVectorPath(kern::VectorPath::Avx2);
        run(label, frames, false);
        kern::setVectorPath(kern::VectorPath::Avx512);
        std::snprintf(label, sizeof label, "%s, no skipping", name);
        kern::setEmptySpaceSkipping(false);
        run(label, frames, false);
        kern::setEmptySpaceSkipping(true);
    }
    const uint64_t samples = samplesOfView();
    const int all = omp_get_max_threads();
    const Result one = measure(frames, 1, samples);
    const Result many = measure(frames, all, samples);
    std::printf(
        "%-28s %6.2f M samples | 1 thread: %7.1f ms (cpu %7.1f) %6.1f M samples/s | "
        "%d threads: %7.1f ms (cpu %7.1f) %6.1f M samples/s | scaling %.2fx\n",
        name, samples / 1e6, one.ms, one.cpuMs, one.samplesPerSecond / 1e6, all, many.ms,
        many.cpuMs, many.samplesPerSecond / 1e6, one.ms / many.ms);
}

// The AVX2 path's two ways of reading, frame by frame in turn, in each order.
// Rates are per processor-second (all threads' time), which a shared
// machine's load moves far less than wall-clock time.
void compareReads(const char* name, int rounds) {
    const kern::Avx2Reads reads[2] = {kern::Avx2Reads::Gathers, kern::Avx2Reads::Loads};
    kern::setVectorPath(kern::VectorPath::Avx2);
    gpu::setCpuThreads(omp_get_max_threads());
    for (bool ahead : {false, true}) {
        frontToBack = ahead;
        const uint64_t samples = samplesOfView();
        std::vector<double> ms[2], cpu[2], ratio;
        for (int r = 0; r < rounds; ++r) {
            double c[2];
            for (int k = 0; k < 2; ++k) {
                kern::setAvx2Reads(reads[k]);
                const FrameTiming t = timeFrames(1);
                ms[k].push_back(t.ms);
                cpu[k].push_back(c[k] = t.cpuMs);
            }
            ratio.push_back(c[0] / c[1]);
        }
        // Front to back, rays stop early: no rate, as samplesOfView counts
        // every sample of the back-to-front walk.
        auto rate = [&](int k) { return ahead ? 0.0 : samples / (median(cpu[k]) / 1000.0) / 1e6; };
        std::printf(
            "%-20s %-13s %6.2f M samples | gathers %6.1f ms (cpu %6.1f, %5.1f M/s) | loads %6.1f "
            "ms (cpu %6.1f, %5.1f M/s) | gathers / loads (cpu) %.3fx\n",
            name, ahead ? "front to back" : "back to front", samples / 1e6, median(ms[0]),
            median(cpu[0]), rate(0), median(ms[1]), median(cpu[1]), rate(1), median(ratio));
        std::fflush(stdout);
    }
    frontToBack = false;
    kern::setAvx2Reads(kern::Avx2Reads::Auto);
    kern::setVectorPath(kern::VectorPath::Avx512);
}

// The lean kernel's rate in this run, per processor-second.
void printFloor() {
    const LeanRate r = leanSampleRate(omp_get_max_threads(), 0.3);
    std::printf(
        "lean AVX2 trilinear kernel (floor): %5.1f M samples per processor-second "
        "(%d threads, %.1f M/s wall)\n",
        r.perCpuSecond / 1e6, r.threads, r.perSecond / 1e6);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    bool paths = false, reads = false;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--paths") == 0)
            paths = true;
        else if (std::strcmp(argv[i], "--reads") == 0)
            reads = true;
        else
            args.push_back(argv[i]);
    }
    const int frames = !args.empty() ? std::max(1, std::atoi(args[0])) : 7;
    gpu::selectBackend(gpu::Backend::Cpu);
    uploadRamp();
    setImageSize(512, 512);
    printFloor();
    if (reads) {
        // The same frame (the samples depend on the view alone) from a 64^3
        // volume, whose strip layout (333 KB) stays in the second-level
        // cache, as the lean kernel's volume does.
        uploadSyntheticVolume(64);
        compareReads("synthetic 64^3", frames);
    }
    uploadSyntheticVolume(256);
    if (reads) {
        compareReads("synthetic 256^3", frames);
    } else {
        run("synthetic 256^3", frames, paths);
    }

#if CIRROVEX_BENCH_MRI
    const std::string path = args.size() > 1 ? args[1] : "/usr/share/mricron/templates/ch2.nii.gz";
    cvx::Volume mri;
    std::string error;
    if (cvx::loadVolume(path, {}, mri, error)) {
        const float defaultTable[8] = {0, 0, 0, 0, 1, 1, 1, 1};
        copy_ML_transfer_function(defaultTable, 2);
        copy_ML_volume(mri.bytes.get(), mri.dims);
        char name[64];
        std::snprintf(name, sizeof name, "MRI ch2 %dx%dx%d", mri.dims[2], mri.dims[1], mri.dims[0]);
        if (reads)
            compareReads(name, frames);
        else
            run(name, frames, paths);
    } else {
        std::printf("MRI skipped: %s\n", error.c_str());
    }
#endif
    gpu::freeArray(d_volumeArray);
    gpu::freeArray(d_transferFuncArray);
    d_volumeArray = d_transferFuncArray = nullptr;
    if (reads) printFloor();
    return 0;
}
