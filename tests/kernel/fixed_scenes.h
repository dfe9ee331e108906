// A few scenes of the plain compositing whose frames are pinned by their
// hashes (kept_frames_test.cpp): a ball of structured voxels in empty space,
// seen from three sides, under two tables and both filters. The ball, with
// empty, full and mixed bricks, serves other kernel tests too.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "launch_fixture.h"

namespace kerneltest {

// Values from `lowest` to 255 inside a ball of radius `radius` * n, zero
// around it.
inline std::vector<uint8_t> structuredBall(int n, float radius = 0.4f, int lowest = 40) {
    std::vector<uint8_t> v(static_cast<size_t>(n) * n * n + 16, 0);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float dx = x - n * 0.5f, dy = y - n * 0.45f, dz = z - n * 0.55f;
                if (std::sqrt(dx * dx + dy * dy + dz * dz) < n * radius)
                    v[(static_cast<size_t>(z) * n + y) * n + x] =
                        static_cast<uint8_t>(lowest + (x * 7 + y * 13 + z * 29) % (256 - lowest));
            }
    return v;
}

constexpr int kFixedScenes = 6;

// Scene i's frame (64 x 48) through the launch as it is built here.
inline std::vector<uint32_t> fixedSceneFrame(int i) {
    const int n = 40;
    static const std::vector<uint8_t> volume = structuredBall(n);
    std::vector<float4> table = {{0, 0, 0, 0}, {1, 1, 1, 1}};
    if (i % 2) {
        table.clear();
        for (int k = 0; k < 256; ++k)
            table.push_back({k / 255.0f, 1 - k / 255.0f, (k % 7) / 6.0f, k / 255.0f});
    }
    std::vector<uint32_t> out;
    kern::CpuLaunch l = startUpLaunch(volume.data(), n, n, n, table, out, 64, 48, 1);
    const float3x4 views[3] = {kAlongZ, kAlongX, kAlongY};
    l.invViewMatrix = views[i % 3];
    l.volumeLinear = i < 3;
    l.args.density = 0.2f;
    l.args.bgcolor = {0.25f, 0.5f, 0.75f, 1};
    kern::renderCpu(l);
    return out;
}

// FNV-1a over the pixel words' bytes.
inline uint64_t frameHash(const std::vector<uint32_t>& frame) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t w : frame)
        for (int b = 0; b < 32; b += 8) h = (h ^ ((w >> b) & 0xff)) * 0x100000001b3ull;
    return h;
}

}  // namespace kerneltest
