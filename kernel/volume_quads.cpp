/*
 * Builds the quad layout: a grid of 4 x 4 x 4 bricks, its words allocated on huge pages and
 * zeroed, then each voxel's word packed from its row and the next row of the same slice, slices
 * split over threads.
 */
#include "kernel/volume_quads.h"

#include <algorithm>
#include <cstdlib>

#include "kernel/huge_pages.h"

namespace kern {

void buildVolumeQuads(const VolumeSampler& v, VolumeQuads& out) {
    const int nx = v.nx, ny = v.ny, nz = v.nz;
    const BrickGrid g = brickGrid(nx, ny, nz, kQuadBrickShift);
    out.grid = g;
    out.words.reset();
    // Past the cap the brick count is kept unshifted so that the shift by 6 cannot wrap; the check
    // below then rejects it.
    out.count = g.count > kMaxQuadWords ? g.count : g.count << 6;  // no overflow on the way
    if (out.count > kMaxQuadWords) return;
    // Huge pages: the words of a frame's rays spread over the whole layout.
    void* p = allocHugePages(out.count * 4);
    if (!p) return;
    out.words = std::unique_ptr<uint32_t, void (*)(void*)>(static_cast<uint32_t*>(p), std::free);
    uint32_t* w = out.words.get();
    // Words of voxels past the volume's edge in partial bricks are never written below, so they
    // read as zero.
    std::fill(w, w + out.count, 0u);
    const size_t row = static_cast<size_t>(nx), slice = row * static_cast<size_t>(ny);
#pragma omp parallel for schedule(static)
    for (int z = 0; z < nz; ++z) {
        for (int y = 0; y < ny; ++y) {
            const uint8_t* r0 = v.data + z * slice + static_cast<size_t>(y) * row;
            const uint8_t* r1 =
                v.data + z * slice + static_cast<size_t>(std::min(y + 1, ny - 1)) * row;
            for (int x = 0; x < nx; ++x) {
                // At the last column or row the neighbour is the texel itself. Bytes are packed
                // low to high: (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1).
                const int x1 = std::min(x + 1, nx - 1);
                w[quadIndex<size_t>(x, y, z, g.shiftY, g.shiftZ)] =
                    static_cast<uint32_t>(r0[x]) | static_cast<uint32_t>(r0[x1]) << 8 |
                    static_cast<uint32_t>(r1[x]) << 16 | static_cast<uint32_t>(r1[x1]) << 24;
            }
        }
    }
}

}  // namespace kern
