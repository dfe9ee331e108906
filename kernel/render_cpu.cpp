#include "kernel/render_cpu.h"

#include <omp.h>

#include <algorithm>
#include <vector>

#include "kernel/empty_space.h"
#include "kernel/render_pixel.h"
#include "kernel/render_simd.h"
#include "kernel/volume_quads.h"

namespace kern {

namespace {

template <bool VolumeLinear, bool TransferLinear>
struct CpuTextures {
    const gpu::cpu::VolumeSampler& v;
    const gpu::cpu::TransferSampler& t;

    float volume(float x, float y, float z) const {
        return VolumeLinear ? v.linear(x, y, z) : v.point(x, y, z);
    }
    float4 transfer(float k) const { return TransferLinear ? t.linear(k) : t.point(k); }
};

struct NoTextures {
    float volume(float, float, float) const { return 0.0f; }
    float4 transfer(float) const { return make_float4(0.0f, 0.0f, 0.0f, 0.0f); }
};

VectorPath g_widest = VectorPath::Avx512;
bool g_skipping = true;
bool g_quads = true;

// Each transfer entry beside the next, so that a linear lookup reads one row.
const float* pairTransferEntries(const gpu::cpu::TransferSampler& t, std::vector<float>& out) {
    out.resize(static_cast<size_t>(t.n) * 8);
    for (int i = 0; i < t.n; ++i) {
        const float4 lo = t.data[i], hi = t.data[i + 1 < t.n ? i + 1 : i];
        const float row[8] = {lo.x, lo.y, lo.z, lo.w, hi.x, hi.y, hi.z, hi.w};
        std::copy(row, row + 8, out.begin() + static_cast<ptrdiff_t>(i) * 8);
    }
    return out.data();
}

// The entries as four columns, each padded with copies of the last entry so
// that a window of 64 from any entry, and from the one after it, stays inside.
const float* transferColumns(const gpu::cpu::TransferSampler& t, std::vector<float>& out,
                             int& stride) {
    stride = (t.n + 65 + 15) / 16 * 16;
    out.resize(static_cast<size_t>(stride) * 4);
    for (int c = 0; c < 4; ++c) {
        float* col = out.data() + static_cast<size_t>(c) * stride;
        for (int i = 0; i < stride; ++i) {
            const float4 e = t.data[i < t.n ? i : t.n - 1];
            col[i] = c == 0 ? e.x : c == 1 ? e.y : c == 2 ? e.z : e.w;
        }
    }
    return out.data();
}

// The grid's blocks in parallel, one block a task: blocks differ in cost
// (rays that miss the box are cheap), so they are handed out dynamically.
template <class Body>
void forEachBlock(dim3 grid, int threads, Body body) {
    const long blocks = static_cast<long>(grid.x) * static_cast<long>(grid.y);
    const int n = threads > 0 ? threads : omp_get_max_threads();
#pragma omp parallel for schedule(dynamic, 1) num_threads(n)
    for (long b = 0; b < blocks; ++b)
        body(static_cast<unsigned int>(b % grid.x), static_cast<unsigned int>(b / grid.x));
}

// Threads whose pixel lies outside the image would store nothing, so they
// are not run at all.
template <bool VL, bool TL>
void renderBlockScalar(const CpuLaunch& l, const ImagePlane& plane, unsigned int bx,
                       unsigned int by) {
    const CpuTextures<VL, TL> tx{l.volume, l.transfer};
    const RenderArgs& a = l.args;
    for (unsigned int ty = 0; ty < l.block.y; ++ty) {
        const unsigned int y = by * l.block.y + ty;
        if (y >= a.imageH) break;
        for (unsigned int txi = 0; txi < l.block.x; ++txi) {
            const unsigned int x = bx * l.block.x + txi;
            if (x >= a.imageW) break;
            int samples;
            a.d_output[static_cast<size_t>(y) * a.imageW + x] =
                renderPixel(x, y, plane, a, l.invViewMatrix, l.box, tx, samples);
        }
    }
}

template <bool VL, bool TL>
void renderWith(const CpuLaunch& l, const ImagePlane& plane) {
    forEachBlock(l.grid, l.threads, [&](unsigned int bx, unsigned int by) {
        renderBlockScalar<VL, TL>(l, plane, bx, by);
    });
}

}  // namespace

void setVectorPath(VectorPath widest) { g_widest = widest; }

void setEmptySpaceSkipping(bool enabled) { g_skipping = enabled; }

void setQuadLayout(bool enabled) { g_quads = enabled; }

VectorPath supportedVectorPath() {
#if CIRROVEX_KERNEL_SIMD
    if (avx512::supported()) return VectorPath::Avx512;
    if (avx2::supported()) return VectorPath::Avx2;
#endif
    return VectorPath::None;
}

void renderCpu(const CpuLaunch& l) {
    const ImagePlane plane = imagePlane(l.args.imageW, l.args.imageH, l.args.viewAngel);
#if CIRROVEX_KERNEL_SIMD
    const VectorPath path = std::min(g_widest, supportedVectorPath());
    void (*block)(const SimdFrame&, unsigned int, unsigned int) = nullptr;
    if (path == VectorPath::Avx512 && avx512::handles(l))
        block = avx512::renderBlock;
    else if (path >= VectorPath::Avx2 && avx2::handles(l))
        block = avx2::renderBlock;
    if (block) {
        SimdFrame f{&l, plane, nullptr, 0, 0, nullptr, nullptr, 0, nullptr, 0, 0};
        const VolumeQuads* q = l.quads;
        if (g_quads && q && q->words && q->data == l.volume.data && q->nx == l.volume.nx &&
            q->ny == l.volume.ny && q->nz == l.volume.nz) {
            f.quads = q->words.get();
            f.quadShiftY = q->shiftY;
            f.quadShiftZ = q->shiftZ;
        }
        // Launches come from one thread at a time; these live on between
        // them to save the allocations.
        thread_local std::vector<uint8_t> empty;
        thread_local std::vector<float> pairs, columns;
        f.transferPairs = pairTransferEntries(l.transfer, pairs);
        f.transferColumns = transferColumns(l.transfer, columns, f.transferStride);
        if (g_skipping && l.bricks && l.bricks->data == l.volume.data &&
            l.bricks->nx == l.volume.nx && l.bricks->ny == l.volume.ny &&
            l.bricks->nz == l.volume.nz && skippingApplies(l.args, l.transferLinear)) {
            // The map depends on the bricks and the skippable byte ranges
            // alone; frames that share both share it.
            thread_local uint64_t mapBuild = 0;
            thread_local int mapRanges[256];
            thread_local size_t mapEmpty = 0;
            int maxHi[256];
            emptyByteRanges(l.transfer, l.args.transferOffset, l.args.transferScale, maxHi);
            if (mapBuild != l.bricks->build || !std::equal(maxHi, maxHi + 256, mapRanges)) {
                mapEmpty = markEmptyBricks(*l.bricks, maxHi, empty);
                mapBuild = l.bricks->build;
                std::copy(maxHi, maxHi + 256, mapRanges);
            }
            // Without an empty brick the lookups would only cost time.
            if (mapEmpty > 0) f.emptyBricks = empty.data();
            f.brickShiftY = l.bricks->shiftY;
            f.brickShiftZ = l.bricks->shiftZ;
        }
        forEachBlock(l.grid, l.threads,
                     [&](unsigned int bx, unsigned int by) { block(f, bx, by); });
        return;
    }
#endif
    if (l.volumeLinear) {
        l.transferLinear ? renderWith<true, true>(l, plane) : renderWith<true, false>(l, plane);
    } else {
        l.transferLinear ? renderWith<false, true>(l, plane) : renderWith<false, false>(l, plane);
    }
}

uint64_t countSamples(unsigned int width, unsigned int height, const RenderArgs& args,
                      const float3x4& invViewMatrix, const Box& box) {
    const ImagePlane plane = imagePlane(width, height, args.viewAngel);
    uint64_t total = 0;
    for (unsigned int y = 0; y < height; ++y) {
        for (unsigned int x = 0; x < width; ++x) {
            int samples = 0;
            renderPixel(x, y, plane, args, invViewMatrix, box, NoTextures{}, samples);
            total += static_cast<uint64_t>(samples);
        }
    }
    return total;
}

}  // namespace kern
