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

#include "kernel/brick_grid.h"
#include "kernel/texture_sampler.h"

namespace kern {

constexpr int kQuadBrickShift = 2;  // 4 voxels a side

struct VolumeQuads {
    BrickGrid grid;
    std::unique_ptr<uint32_t, void (*)(void*)> words{nullptr, nullptr};
    size_t count = 0;
};

// Word of voxel (x, y, z): its brick's index (brick_grid.h) times 64, plus
// (z & 3) << 4 | (y & 3) << 2 | (x & 3). For plain integers and vector lanes.
template <class I>
static inline I quadIndex(I x, I y, I z, int shiftY, int shiftZ) {
    const I brick = brickIndex(x >> kQuadBrickShift, y >> kQuadBrickShift, z >> kQuadBrickShift,
                               shiftY, shiftZ);
    return (brick << 6) | ((z & 3) << 4) | ((y & 3) << 2) | (x & 3);
}

// Largest layout built (words, 256 MiB: volumes up to about 400^3); larger
// volumes keep to the plain bytes rather than take four times their memory.
constexpr size_t kMaxQuadWords = size_t{1} << 26;

// Builds the layout, or leaves `words` empty when the volume is too large or
// the memory cannot be had.
void buildVolumeQuads(const VolumeSampler& v, VolumeQuads& out);

}  // namespace kern
