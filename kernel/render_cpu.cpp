#include "kernel/render_cpu.h"

#include <algorithm>

#include "kernel/launch_tables.h"
#include "kernel/render_pixel.h"
#include "kernel/render_simd.h"
#include "kernel/thread_count.h"
#include "kernel/vector_choice.h"

namespace kern {

namespace {

template <bool VolumeLinear, bool TransferLinear>
struct CpuTextures {
    const VolumeSampler& v;
    const TransferSampler& t;

    float volume(float x, float y, float z) const {
        return VolumeLinear ? v.linear(x, y, z) : v.point(x, y, z);
    }
    float4 transfer(float k) const { return TransferLinear ? t.linear(k) : t.point(k); }
    float texel(int i, int j, int k) const { return v.texel(i, j, k); }
    float filtered(float x, float y, float z) const { return v.linear(x, y, z); }
    float3 gradient(const float3& k, const ShadeFrame& f) const {
        return shadeGradient(*this, VolumeLinear, k, f, v.axes());
    }
    float3 texels() const {
        return make_float3(static_cast<float>(v.nx), static_cast<float>(v.ny),
                           static_cast<float>(v.nz));
    }
};

struct NoTextures {
    float volume(float, float, float) const { return 0.0f; }
    float4 transfer(float) const { return make_float4(0.0f, 0.0f, 0.0f, 0.0f); }
    float3 gradient(const float3&, const ShadeFrame&) const {
        return make_float3(0.0f, 0.0f, 0.0f);
    }
    float3 texels() const { return make_float3(1.0f, 1.0f, 1.0f); }
};

VectorPath g_widest = VectorPath::Avx512;
bool g_skipping = true;
bool g_strips = true;
Avx2Reads g_avx2Reads = Avx2Reads::Auto;

// Every other bit of v, packed: a Morton code's x (or, shifted by one, its y).
unsigned evenBits(unsigned v) {
    v &= 0x55555555u;
    v = (v | (v >> 1)) & 0x33333333u;
    v = (v | (v >> 2)) & 0x0f0f0f0fu;
    v = (v | (v >> 4)) & 0x00ff00ffu;
    return (v | (v >> 8)) & 0x0000ffffu;
}

// Blocks taken in groups of 8 x 8 (32 x 128 pixels for the vector paths'
// tiles), row by row, each group in Morton order,
// so that the blocks a thread takes one after another, and those the two
// threads take side by side, lie near each other in the image and their rays
// near each other in the volume: the volume's cache lines one block brought
// in serve its neighbours too (measured: 4 to 9% faster on volumes of 512^3
// and more). Blocks differ in cost (rays that miss the box are cheap), so
// they are handed out one at a time. A band (block rows firstRow to
// grid.y - 1) runs the groups it meets, in the same order.
template <class Body>
void forEachBlock(dim3 grid, unsigned int firstRow, int threads, Body body) {
    constexpr unsigned kGroupShift = 3, kGroup = 1u << kGroupShift;
    const long groupsX = (static_cast<long>(grid.x) + kGroup - 1) >> kGroupShift;
    const long firstGroupY = static_cast<long>(firstRow) >> kGroupShift;
    const long groupsY = ((static_cast<long>(grid.y) + kGroup - 1) >> kGroupShift) - firstGroupY;
    const long codes = groupsX * std::max(groupsY, 0L) * kGroup * kGroup;
#pragma omp parallel for schedule(dynamic, 1) num_threads(parallelThreads(threads))
    for (long c = 0; c < codes; ++c) {
        const long group = c >> (2 * kGroupShift);
        const unsigned code = static_cast<unsigned>(c) & (kGroup * kGroup - 1);
        const long x = (group % groupsX) * kGroup + evenBits(code);
        const long y = (firstGroupY + group / groupsX) * kGroup + evenBits(code >> 1);
        if (x < grid.x && y < grid.y && y >= firstRow)
            body(static_cast<unsigned int>(x), static_cast<unsigned int>(y));
    }
}

// The vector paths' tiles: one packet (4 pixels) wide and as tall as the
// launch's blocks, so that a tile's packets follow each other down a column
// and each finds in cache most of the volume's lines that the one before it
// read (a line of the strip layout holds 13 rows of a slice, a packet's rays
// cross 2 or 3 of them on large volumes). Tiles 16 pixels wide went through
// four packets' lines between such reuses, more than the second-level cache
// holds on volumes of 512^3 and more: 768^3 took 10 to 20% more processor
// time on Zen 3 (bench/README.md). The same pixels, in another order.
constexpr unsigned int kTileWidth = 4;
CpuLaunch packetColumns(const CpuLaunch& l) {
    CpuLaunch t = l;
    if (l.block.x % kTileWidth != 0) return t;
    t.grid.x = l.grid.x * (l.block.x / kTileWidth);
    t.block.x = kTileWidth;
    return t;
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
    forEachBlock(l.grid, l.firstBlockRow, l.threads, [&](unsigned int bx, unsigned int by) {
        renderBlockScalar<VL, TL>(l, plane, bx, by);
    });
}

}  // namespace

void setVectorPath(VectorPath widest) { g_widest = widest; }

void setEmptySpaceSkipping(bool enabled) { g_skipping = enabled; }

void setStripLayout(bool enabled) { g_strips = enabled; }

void setAvx2Reads(Avx2Reads reads) { g_avx2Reads = reads; }

Avx2Reads processorAvx2Reads() {
    static const Avx2Reads chosen = avx2ReadsFor(processorKind());
    return chosen;
}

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
        // The loads' file is compiled with FMA: without it, gathers (the
        // same frames).
        block = (g_avx2Reads == Avx2Reads::Auto ? processorAvx2Reads() : g_avx2Reads) ==
                            Avx2Reads::Loads &&
                        avx2::loads::supported()
                    ? avx2::loads::renderBlock
                    : avx2::renderBlock;
    if (block) {
        const CpuLaunch tiles = packetColumns(l);
        SimdFrame f{.launch = &tiles, .plane = plane};
        prepareTables(tiles, g_strips, g_skipping, f);
        forEachBlock(tiles.grid, tiles.firstBlockRow, tiles.threads,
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
