#include "kernel/launch_tables.h"

#include <algorithm>
#include <vector>

#include "kernel/empty_space.h"
#include "kernel/kept_buffers.h"
#include "kernel/volume_strips.h"

namespace kern {

namespace {

// Each table is built when a launch first needs it: the ranges for
// skipping, the strips for linear filtering.
struct VolumeTables {
    bool keyed = false;  // the fields below describe the volume of a launch
    uint64_t generation = 0;
    const uint8_t* data = nullptr;
    int nx = 0, ny = 0, nz = 0;
    bool rangesBuilt = false, hasBricks = false;
    BrickRanges bricks;
    bool stripsBuilt = false;
    VolumeStrips strips;
};

struct EmptyMap {
    uint64_t bricksBuild = 0;  // of the ranges it was marked from; 0: none
    int maxHi[256];
    size_t empty = 0;
    std::vector<uint8_t> radius;
    EntryCounts counts;  // scratch of emptyByteRanges
};

struct TransferRows {
    std::vector<float> pairs, columns;
};

VolumeTables g_volume;
EmptyMap g_empty;
TransferRows g_transfer;

// Every table of the volume, its empty-brick map included.
void dropVolumeTables() {
    g_volume = VolumeTables{};
    g_empty.bricksBuild = 0;
    g_empty.radius = std::vector<uint8_t>();  // `= {}` would keep the capacity
}

// The tables of the launch's volume; those of another volume are freed first.
VolumeTables& volumeTables(const VolumeSampler& v, uint64_t generation) {
    VolumeTables& t = g_volume;
    if (!t.keyed || t.generation != generation || t.data != v.data || t.nx != v.nx ||
        t.ny != v.ny || t.nz != v.nz) {
        dropVolumeTables();
        t.keyed = true;
        t.generation = generation;
        t.data = v.data;
        t.nx = v.nx;
        t.ny = v.ny;
        t.nz = v.nz;
    }
    return t;
}

// Each transfer entry beside the next, so that a linear lookup reads one row.
const float* pairTransferEntries(const TransferSampler& t, std::vector<float>& out) {
    resizeGivingBack(out, static_cast<size_t>(t.n) * 8);
    for (int i = 0; i < t.n; ++i) {
        const float4 lo = t.data[i], hi = t.data[i + 1 < t.n ? i + 1 : i];
        const float row[8] = {lo.x, lo.y, lo.z, lo.w, hi.x, hi.y, hi.z, hi.w};
        std::copy(row, row + 8, out.begin() + static_cast<ptrdiff_t>(i) * 8);
    }
    return out.data();
}

// The entries as four columns, each padded with copies of the last entry so
// that a window of 64 from any entry, and from the one after it, stays inside.
const float* transferColumns(const TransferSampler& t, std::vector<float>& out, int& stride) {
    stride = (t.n + 65 + 15) / 16 * 16;
    resizeGivingBack(out, static_cast<size_t>(stride) * 4);
    for (int c = 0; c < 4; ++c) {
        float* col = out.data() + static_cast<size_t>(c) * stride;
        for (int i = 0; i < stride; ++i) {
            const float4 e = t.data[i < t.n ? i : t.n - 1];
            col[i] = c == 0 ? e.x : c == 1 ? e.y : c == 2 ? e.z : e.w;
        }
    }
    return out.data();
}

// The map depends on the bricks and the skippable byte ranges alone; frames
// that share both share it.
const uint8_t* emptyBricks(const CpuLaunch& l, const BrickRanges& bricks) {
    EmptyMap& m = g_empty;
    int maxHi[256];
    emptyByteRanges(l.transfer, l.args.transferOffset, l.args.transferScale, m.counts, maxHi);
    if (l.args.mode == RenderMode::MaximumIntensity) keepLowestEmptyRange(maxHi);
    if (m.bricksBuild != bricks.build || !std::equal(maxHi, maxHi + 256, m.maxHi)) {
        m.empty = markEmptyBricks(bricks, maxHi, m.radius, l.threads);
        m.bricksBuild = bricks.build;
        std::copy(maxHi, maxHi + 256, m.maxHi);
    }
    // Without an empty brick the lookups would only cost time.
    return m.empty > 0 ? m.radius.data() : nullptr;
}

}  // namespace

void prepareTables(const CpuLaunch& l, bool strips, bool skipping, SimdFrame& f) {
    f.transferPairs = pairTransferEntries(l.transfer, g_transfer.pairs);
    f.transferColumns = transferColumns(l.transfer, g_transfer.columns, f.transferStride);
    const bool skip = skipping && skippingApplies(l.args, l.transferLinear);
    // Shaded frames read the bytes: a cell read from them holds texels
    // x - 1 .. x + 2 of its rows, which the gradient needs too.
    const bool readStrips = strips && l.volumeLinear && l.args.mode != RenderMode::Shaded;
    if (!readStrips && !skip) return;
    VolumeTables& v = volumeTables(l.volume, l.volumeGeneration);
    if (skip && !v.rangesBuilt) {
        v.hasBricks = buildBrickRanges(l.volume, v.bricks, l.threads);
        v.rangesBuilt = true;
    }
    if (readStrips && !v.stripsBuilt) {
        buildVolumeStrips(l.volume, v.strips, l.threads);
        v.stripsBuilt = true;
    }
    if (readStrips && v.strips.bytes) {
        f.strips = v.strips.bytes.get();
        f.stripShape = v.strips.shape;
    }
    if (skip && v.hasBricks) {
        f.emptyBricks = emptyBricks(l, v.bricks);
        f.brickShiftY = v.bricks.grid.shiftY;
        f.brickShiftZ = v.bricks.grid.shiftZ;
        if (l.args.mode == RenderMode::MaximumIntensity) f.brickHighest = v.bricks.hi.data();
    }
}

size_t volumeTableBytes() {
    const VolumeTables& v = g_volume;
    return v.strips.size + v.bricks.lo.capacity() + v.bricks.hi.capacity() +
           g_empty.radius.capacity();
}

void releaseVolumeTables() { dropVolumeTables(); }

}  // namespace kern
