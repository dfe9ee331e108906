#include "kernel/brick_grid.h"

namespace kern {

int log2Ceil(uint64_t n) {
    int s = 0;
    while ((uint64_t{1} << s) < n) ++s;
    return s;
}

// Counts in 64 bits: n + 2^shift - 1 overflows an int for the largest n.
BrickGrid brickGrid(int nx, int ny, int nz, int shift) {
    const int64_t side = int64_t{1} << shift;
    auto bricks = [&](int n) { return static_cast<int>((n + side - 1) >> shift); };
    BrickGrid g;
    g.bx = bricks(nx);
    g.by = bricks(ny);
    g.bz = bricks(nz);
    g.shiftY = log2Ceil(static_cast<uint64_t>(g.bx));
    g.shiftZ = g.shiftY + log2Ceil(static_cast<uint64_t>(g.by));
    // Beyond any memory (three axes of 2^28 or more): counted as too many.
    g.count = g.shiftZ + log2Ceil(static_cast<uint64_t>(g.bz)) < 63
                  ? static_cast<size_t>(g.bz) << g.shiftZ
                  : ~size_t{0};
    return g;
}

}  // namespace kern
