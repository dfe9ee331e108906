// Kernel launches built by hand, as a backend builds them, for tests that
// link the kernel library alone.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "kernel/render_cpu.h"

namespace kerneltest {

inline const float kViewAngel = std::bit_cast<float>(0x3ee54a3cu);
// The eye at distance 4 on +z, +x or +y, looking at the centre.
inline const float3x4 kAlongZ = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 4}}};
inline const float3x4 kAlongX = {{{0, 0, 1, 4}, {0, 1, 0, 0}, {-1, 0, 0, 0}}};
inline const float3x4 kAlongY = {{{1, 0, 0, 0}, {0, 0, 1, 4}, {0, -1, 0, 0}}};

// The box the upload sets for an nx x ny x nz volume: longest side 2.
inline Box volumeBox(int nx, int ny, int nz) {
    const float m = static_cast<float>(std::max(nx, std::max(ny, nz)));
    const float fx = static_cast<float>(nx), fy = static_cast<float>(ny),
                fz = static_cast<float>(nz);
    return Box{{-fx / m, -fy / m, -fz / m}, {fx / m, fy / m, fz / m}, {m / fx, m / fy, m / fz}};
}

// The start-up parameters of a w x h image written to `out`.
inline RenderArgs startUpArgs(uint32_t* out, unsigned int w, unsigned int h) {
    return RenderArgs{.d_output = out,
                      .imageW = w,
                      .imageH = h,
                      .density = 0.05f,
                      .brightness = 1.0f,
                      .transferOffset = 0.0f,
                      .transferScale = 1.0f,
                      .bgcolor = {1, 1, 1, 0},
                      .viewAngel = kViewAngel};
}

// A launch of the start-up parameters over the whole image, 16 x 16 blocks,
// both textures normalized and filtered linearly.
inline kern::CpuLaunch startUpLaunch(const uint8_t* volume, int nx, int ny, int nz,
                                     const std::vector<float4>& table, std::vector<uint32_t>& out,
                                     unsigned int w, unsigned int h, uint64_t generation) {
    out.assign(static_cast<size_t>(w) * h, 0);
    const int n = static_cast<int>(table.size());
    return kern::CpuLaunch{
        .grid = dim3((w + 15) / 16, (h + 15) / 16),
        .block = dim3(16, 16),
        .args = startUpArgs(out.data(), w, h),
        .invViewMatrix = kAlongZ,
        .box = volumeBox(nx, ny, nz),
        .volume = kern::VolumeSampler{volume, nx, ny, nz, static_cast<float>(nx),
                                      static_cast<float>(ny), static_cast<float>(nz)},
        .volumeLinear = true,
        .transfer = kern::TransferSampler{table.data(), n, static_cast<float>(n)},
        .transferLinear = true,
        .threads = 0,
        .volumeGeneration = generation,
    };
}

// The paths this processor can run, the plain loop first.
inline std::vector<kern::VectorPath> runnablePaths() {
    std::vector<kern::VectorPath> paths = {kern::VectorPath::None};
    if (kern::supportedVectorPath() >= kern::VectorPath::Avx2)
        paths.push_back(kern::VectorPath::Avx2);
    if (kern::supportedVectorPath() >= kern::VectorPath::Avx512)
        paths.push_back(kern::VectorPath::Avx512);
    return paths;
}

}  // namespace kerneltest
