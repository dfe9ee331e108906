#include "kernel/volume_quads.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>

namespace kern {

namespace {

int log2Ceil(int n) {
    int s = 0;
    while ((1 << s) < n) ++s;
    return s;
}

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

void buildVolumeQuads(const gpu::cpu::VolumeSampler& v, VolumeQuads& out) {
    const int nx = v.nx, ny = v.ny, nz = v.nz;
    const int bx = (nx + 3) >> kQuadBrickShift, by = (ny + 3) >> kQuadBrickShift,
              bz = (nz + 3) >> kQuadBrickShift;
    out.data = v.data;
    out.nx = nx;
    out.ny = ny;
    out.nz = nz;
    out.shiftY = log2Ceil(bx);
    out.shiftZ = out.shiftY + log2Ceil(by);
    out.words.reset();
    out.count = (static_cast<size_t>(bz) << out.shiftZ) << 6;
    if (out.count > kMaxQuadWords) return;
    // Huge pages: the words of a frame's rays spread over the whole layout.
    const size_t bytes = (out.count * 4 + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, bytes);
    if (!p) return;
    madvise(p, bytes, MADV_HUGEPAGE);
    out.words = std::unique_ptr<uint32_t, void (*)(void*)>(static_cast<uint32_t*>(p), std::free);
    uint32_t* w = out.words.get();
    std::fill(w, w + out.count, 0u);
    const size_t row = static_cast<size_t>(nx), slice = row * static_cast<size_t>(ny);
#pragma omp parallel for schedule(static)
    for (int z = 0; z < nz; ++z) {
        for (int y = 0; y < ny; ++y) {
            const uint8_t* r0 = v.data + z * slice + static_cast<size_t>(y) * row;
            const uint8_t* r1 =
                v.data + z * slice + static_cast<size_t>(std::min(y + 1, ny - 1)) * row;
            for (int x = 0; x < nx; ++x) {
                const int x1 = std::min(x + 1, nx - 1);
                const size_t brick = (static_cast<size_t>(z >> 2) << out.shiftZ) |
                                     (static_cast<size_t>(y >> 2) << out.shiftY) |
                                     static_cast<size_t>(x >> 2);
                w[(brick << 6) | static_cast<size_t>(((z & 3) << 4) | ((y & 3) << 2) | (x & 3))] =
                    static_cast<uint32_t>(r0[x]) | static_cast<uint32_t>(r0[x1]) << 8 |
                    static_cast<uint32_t>(r1[x]) << 16 | static_cast<uint32_t>(r1[x1]) << 24;
            }
        }
    }
}

}  // namespace kern
