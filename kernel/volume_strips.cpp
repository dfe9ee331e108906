#include "kernel/volume_strips.h"

#include <algorithm>
#include <cstring>

#include "kernel/thread_count.h"

namespace kern {

size_t volumeStripsSize(int nx, int ny, int nz, StripShape& shape) {
    for (const uint32_t shift : kBlockShifts)
        if (const size_t size = volumeStripsSize(nx, ny, nz, shift, shape)) return size;
    return 0;
}

size_t volumeStripsSize(int nx, int ny, int nz, uint32_t blockShift, StripShape& shape) {
    const uint64_t blockRows = uint64_t{1} << blockShift;
    const uint64_t strips = (static_cast<uint64_t>(nx) - 1) / kStripTexels + 1;
    const uint64_t blocks = (static_cast<uint64_t>(ny) - 1) / blockRows + 1;
    const uint64_t voxels = static_cast<uint64_t>(nx) * static_cast<uint64_t>(ny) * nz;
    // Every block carries one row more than it holds. Each factor is below
    // 2^31 and the row count below 2^32, so the products fit 64 bits.
    const uint64_t stripBytes = kStripRow * (static_cast<uint64_t>(ny) + blocks) * nz;
    if (stripBytes > UINT32_MAX) return 0;
    const uint64_t bytes = strips * stripBytes;
    if (bytes > UINT32_MAX - kStripPadding ||
        static_cast<double>(bytes) > kMaxStripCost * static_cast<double>(voxels))
        return 0;
    const uint64_t lastRows = static_cast<uint64_t>(ny) - (blocks - 1) * blockRows;
    shape.blockShift = blockShift;
    shape.rowMask = static_cast<uint32_t>(blockRows - 1);
    shape.strip = static_cast<uint32_t>(stripBytes);
    shape.chunk = static_cast<uint32_t>((blockRows + 1) * kStripRow);
    shape.block = shape.chunk * static_cast<uint32_t>(nz);
    shape.lastBlock = static_cast<uint32_t>(blocks - 1);
    shape.lastChunk = static_cast<uint32_t>((lastRows + 1) * kStripRow);
    return static_cast<size_t>(bytes + kStripPadding);
}

namespace {

// The 5 bytes at x0 of each of `rows` rows, one after the other, unless all
// are zero. Each row is read as 8 bytes (the row goes on for at least 3
// more) and written as 8, the 3 past it overwritten by the next row, but the
// last, which would run into another task's chunk. Read twice, the rows come
// from the first level of cache the second time; copied through a buffer,
// each read would wait for the overlapping writes before it.
void copyRows(const uint8_t* const* rowsIn, int rows, int x0, uint8_t* out) {
    uint64_t any = 0;
    for (int r = 0; r < rows; ++r) {
        uint64_t w;
        std::memcpy(&w, rowsIn[r] + x0, 8);
        any |= w & 0xffffffffffu;
    }
    if (!any) return;
    for (int r = 0; r + 1 < rows; ++r, out += kStripRow) std::memcpy(out, rowsIn[r] + x0, 8);
    std::memcpy(out, rowsIn[rows - 1] + x0, kStripRow);
}

// The same for the strips near the end of a row, whose texels past the row
// (`last` is the index of the row's last texel from x0) repeat its last.
void copyLastRows(const uint8_t* const* rowsIn, int rows, int x0, int last, uint8_t* out) {
    uint8_t any = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < kStripRow; ++c) any |= rowsIn[r][x0 + std::min(c, last)];
    if (!any) return;
    for (int r = 0; r < rows; ++r, out += kStripRow)
        for (int c = 0; c < kStripRow; ++c) out[c] = rowsIn[r][x0 + std::min(c, last)];
}

}  // namespace

// One task per slice and block: its rows (32 or 64 rows of the volume, a few
// dozen KiB, read once) go to the chunks of every strip.
void buildVolumeStrips(const VolumeSampler& v, VolumeStrips& out, int threads) {
    out.bytes.reset();
    out.size = volumeStripsSize(v.nx, v.ny, v.nz, out.shape);
    if (out.size == 0) return;
    if (memoryAvailable(out.size)) out.bytes = mapZeroedPages(out.size);
    if (!out.bytes) {
        out.size = 0;
        return;
    }
    // Before the first write, so that the pages are huge from their first
    // touch (huge_pages.h).
    adviseHugePages(out.bytes.get(), out.size);
    const StripShape& sh = out.shape;
    const int nx = v.nx, ny = v.ny, nz = v.nz;
    const int strips = (nx - 1) / kStripTexels + 1;  // nx + 3 may overflow
    const int blocks = static_cast<int>(sh.lastBlock) + 1;
    const size_t row = static_cast<size_t>(nx), slice = row * static_cast<size_t>(ny);
    uint8_t* dst = out.bytes.get();
    const long tasks = static_cast<long>(nz) * blocks;
#pragma omp parallel for schedule(static) num_threads(parallelThreads(threads))
    for (long task = 0; task < tasks; ++task) {
        const int z = static_cast<int>(task / blocks), b = static_cast<int>(task % blocks);
        const int first = b << sh.blockShift;
        const size_t chunk = b == blocks - 1 ? sh.lastChunk : sh.chunk;
        const int rows = static_cast<int>(chunk / kStripRow);
        const uint8_t* src = v.data + static_cast<size_t>(z) * slice;
        const uint8_t* rowsIn[kMaxBlockRows + 1];
        for (int r = 0; r < rows; ++r)
            rowsIn[r] = src + static_cast<size_t>(std::min(first + r, ny - 1)) * row;
        for (int s = 0; s < strips; ++s) {
            const int x0 = s * kStripTexels;
            uint8_t* at =
                dst + stripOffset<size_t>(static_cast<size_t>(x0), static_cast<size_t>(first),
                                          static_cast<size_t>(z), chunk, sh);
            if (x0 + 8 <= nx)
                copyRows(rowsIn, rows, x0, at);
            else
                copyLastRows(rowsIn, rows, x0, nx - 1 - x0, at);
        }
    }
}

}  // namespace kern
