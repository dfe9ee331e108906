// A second layout of the volume for the vector paths' linear filtering: for
// every voxel (x, y, z) one 32-bit word of the four bytes (x, y), (x + 1, y),
// (x, y + 1), (x + 1, y + 1) of slice z, with x + 1 and y + 1 clamped to the
// last texel as the sampler clamps them. A trilinear sample then reads two
// words (slices z and z + 1) instead of four.
//
// The words are stored in bricks of 4 x 4 x 4 (256 bytes), brick after
// brick, so that the samples of nearby rays and of consecutive steps share
// cache lines whichever way the rays run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/gpu/cpu/texture_sampler.h"

namespace kern {

constexpr int kQuadBrickShift = 2;  // 4 voxels a side

struct VolumeQuads {
    const uint8_t* data = nullptr;  // the volume these were built from
    int nx = 0, ny = 0, nz = 0;
    // Word of voxel (x, y, z): brick (x >> 2, y >> 2, z >> 2) at
    // (bz << shiftZ) | (by << shiftY) | bx, times 64, plus
    // (z & 3) << 4 | (y & 3) << 2 | (x & 3).
    int shiftY = 0, shiftZ = 0;
    std::unique_ptr<uint32_t, void (*)(void*)> words{nullptr, nullptr};
    size_t count = 0;
};

// Largest layout built (words, 256 MiB: volumes up to about 400^3); larger
// volumes keep to the plain bytes rather than take four times their memory.
constexpr size_t kMaxQuadWords = size_t{1} << 26;

// Builds the layout, or leaves `words` empty when the volume is too large or
// the memory cannot be had.
void buildVolumeQuads(const gpu::cpu::VolumeSampler& v, VolumeQuads& out);

}  // namespace kern
