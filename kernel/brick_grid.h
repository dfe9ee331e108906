// Bricks of a volume: cubes of 2^shift texels a side, numbered in a grid
// whose per-axis counts are padded to powers of two, so that a brick's index
// is (bz << shiftZ) | (by << shiftY) | bx. The brick ranges of empty-space
// skipping use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kern {

struct BrickGrid {
    int bx = 0, by = 0, bz = 0;  // bricks per axis
    int shiftY = 0, shiftZ = 0;
    size_t count = 0;  // indices in the padded grid
};

// The smallest s with 2^s >= n.
int log2Ceil(uint64_t n);

// The grid over nx x ny x nz texels (each at least 1, at most 2^31 - 1).
BrickGrid brickGrid(int nx, int ny, int nz, int shift);

// Index of brick (x, y, z), for plain integers and for vector lanes alike.
template <class I>
static inline I brickIndex(I x, I y, I z, int shiftY, int shiftZ) {
    return (z << shiftZ) | (y << shiftY) | x;
}

}  // namespace kern
