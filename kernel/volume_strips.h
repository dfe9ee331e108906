// A second layout of the volume for the vector paths' linear filtering, at
// about 1.27 to 1.29 times the volume's bytes: a trilinear sample takes two 8-byte
// reads (slices z and z + 1) instead of four 4-byte reads of the bytes.
//
// The volume is cut along x into strips of 4 texels. A row of a strip is 5
// bytes: its 4 texels and the one after them (x + 1, clamped to the last
// texel as the sampler clamps it). Rows y and y + 1 lie 5 bytes apart, so
// one 8-byte read at texel (x, y, z) holds the 2 x 2 texels of the sample's
// cell in slice z, whatever x & 3 is.
//
// Along y a strip is cut into blocks of 32 rows (64 where 32 would cost too
// many bytes: volumeStripsSize), each stored with the row after it (row
// y + 1 of its last row; the last block repeats the volume's last row), and
// the slices of one block follow each other: a chunk of 33 x 5 bytes per
// slice, so that a 4 KiB page holds two dozen slices of a block. The rays of
// a tile then touch a few hundred pages whichever way they run, and a
// sample's second read lies one chunk after its first. The layout is on huge pages from its first
// write: on virtual machines a miss in the translation cache costs a walk of the host's tables too.
//
// Order: strip, then block, then slice, then row, then the 5 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/huge_pages.h"
#include "kernel/texture_sampler.h"

namespace kern {

constexpr int kStripTexels = 4;
constexpr int kStripRow = kStripTexels + 1;  // bytes a row of a strip takes
// Blocks of 32 rows where the layout's cost allows, else of 64: the shorter
// chunk brings a sample's two reads and a packet's neighbouring slices
// closer (on a Zen 3, 14-22% less processor time a frame at 768^3, 8-14%
// at 256^3: bench/README.md). Read from the shape, the height costs the
// walk nothing measurable.
constexpr uint32_t kBlockShifts[] = {5, 6};
constexpr int kMaxBlockRows = 1 << 6;
// Bytes after the layout, so that an 8-byte read at the last row stays inside.
constexpr size_t kStripPadding = 16;

// Where the layout's bytes lie; every offset fits 32 bits (volumeStripsSize).
struct StripShape {
    uint32_t strip = 0;       // bytes of one strip
    uint32_t block = 0;       // bytes of one full block of a strip (all slices)
    uint32_t lastBlock = 0;   // index of the last block
    uint32_t chunk = 0;       // bytes of one slice of a full block: its rows and one
    uint32_t lastChunk = 0;   // of the last block: its rows and the one after
    uint32_t blockShift = 6;  // log2 of the rows a block holds
    uint32_t rowMask = 63;    // (1 << blockShift) - 1
};

struct VolumeStrips {
    ZeroedPages bytes;
    size_t size = 0;  // bytes, padding included
    StripShape shape;
};

// The bytes of one slice of texel (x, y, z)'s block: for plain unsigned
// integers and for unsigned vector lanes.
template <class U>
static inline U stripChunk(U y, const StripShape& s) {
    return (y >> s.blockShift) == s.lastBlock ? U{} + s.lastChunk : U{} + s.chunk;
}

// Byte offset of texel (x, y, z), whose block's chunk is `chunk`.
template <class U>
static inline U stripOffset(U x, U y, U z, U chunk, const StripShape& s) {
    return (x >> 2) * s.strip + (x & 3) + (y >> s.blockShift) * s.block + z * chunk +
           (y & s.rowMask) * static_cast<uint32_t>(kStripRow);
}

// The shape and bytes (padding included) of the layout of an nx x ny x nz
// volume, in blocks of the first height of kBlockShifts that fits; 0 bytes
// when, its padding aside, every height would cost more than kMaxStripCost
// times the volume's bytes (volumes a few dozen texels wide in
// x or y or less, where the texel after each row or block weighs more) or
// take offsets past 32 bits. The brick tables of empty-space skipping are
// capped at kMaxBrickCost (empty_space.h) the same way, so that with the
// bytes themselves a volume never takes more than 2.5 times its bytes (and
// the tables' few dozen bytes of padding).
constexpr double kMaxStripCost = 1.3;
size_t volumeStripsSize(int nx, int ny, int nz, StripShape& shape);
// The same in blocks of 1 << blockShift rows (at most kMaxBlockRows).
size_t volumeStripsSize(int nx, int ny, int nz, uint32_t blockShift, StripShape& shape);

// Builds the layout, on `threads` threads (0: every core); leaves `bytes`
// empty when volumeStripsSize is 0 or the memory cannot be had. Chunks of
// zeros are not written: the pages start zeroed, and those a volume's zeros
// alone would fill are never touched.
void buildVolumeStrips(const VolumeSampler& v, VolumeStrips& out, int threads = 0);

}  // namespace kern
