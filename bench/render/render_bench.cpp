// Milliseconds per frame and samples per second of the CPU backend for the
// start-up view at 512 x 512: a synthetic 256^3 volume with no voxel below 1
// under a 256-entry ramp, and a real head MRI under the default transfer
// function, each on one thread and on all.
//
//   render_bench [--paths] [frames] [mri.nii.gz]
//
// --paths adds the same frames through the narrower vector path and without
// empty-space skipping.
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/render/frame_timing.h"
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

}  // namespace

int main(int argc, char** argv) {
    bool paths = false;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--paths") == 0)
            paths = true;
        else
            args.push_back(argv[i]);
    }
    const int frames = !args.empty() ? std::max(1, std::atoi(args[0])) : 7;
    gpu::selectBackend(gpu::Backend::Cpu);
    std::vector<float> ramp;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c) ramp.push_back(static_cast<float>(i) / 255.0f);
    copy_ML_transfer_function(ramp.data(), 256);
    initCuda();
    setImageSize(512, 512);

    // Synthetic: smooth structure, no voxel below 96, so nothing to skip.
    const int n = 256;
    std::vector<unsigned char> bytes(static_cast<size_t>(n) * n * n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                bytes[(static_cast<size_t>(z) * n + y) * n + x] =
                    static_cast<unsigned char>(96 + (x * 3 + y * 5 + z * 7) % 160);
    const int dims[3] = {n, n, n};
    copy_ML_volume(bytes.data(), dims);
    run("synthetic 256^3", frames, paths);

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
        run(name, frames, paths);
    } else {
        std::printf("MRI skipped: %s\n", error.c_str());
    }
#endif
    gpu::freeArray(d_volumeArray);
    gpu::freeArray(d_transferFuncArray);
    d_volumeArray = d_transferFuncArray = nullptr;
    return 0;
}
