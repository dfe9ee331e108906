/*
 * Builds the scenes the render benchmarks share. uploadRamp uploads a linear 256-entry ramp as the
 * transfer function and then calls initCuda. syntheticVolume fills a byte volume with a fixed
 * formula, one z slice per OpenMP iteration, and uploadSyntheticVolume passes those bytes to
 * copy_ML_volume.
 */
#include "bench/render/bench_scenes.h"

#include <cstddef>

#include "render/render_state.h"
#include "render/upload.h"

std::vector<float> uploadRamp() {
    std::vector<float> ramp;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c) ramp.push_back(static_cast<float>(i) / 255.0f);
    copy_ML_transfer_function(ramp.data(), 256);
    initCuda();
    return ramp;
}

std::vector<unsigned char> syntheticVolume(int n) {
    std::vector<unsigned char> bytes(static_cast<size_t>(n) * n * n);
#pragma omp parallel for
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                bytes[(static_cast<size_t>(z) * n + y) * n + x] =
                    static_cast<unsigned char>(96 + (x * 3 + y * 5 + z * 7) % 160);
    return bytes;
}

std::vector<unsigned char> uploadSyntheticVolume(int n) {
    std::vector<unsigned char> bytes = syntheticVolume(n);
    const int dims[3] = {n, n, n};
    copy_ML_volume(bytes.data(), dims);
    return bytes;
}
