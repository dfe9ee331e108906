#include "kernel/render_cpu.h"

#include <omp.h>

#include <algorithm>

#include "kernel/launch_tables.h"
#include "kernel/render_pixel.h"
#include "kernel/render_simd.h"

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
};

struct NoTextures {
    float volume(float, float, float) const { return 0.0f; }
    float4 transfer(float) const { return make_float4(0.0f, 0.0f, 0.0f, 0.0f); }
};

VectorPath g_widest = VectorPath::Avx512;
bool g_skipping = true;
bool g_quads = true;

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
        SimdFrame f{.launch = &l, .plane = plane};
        prepareTables(l, g_quads, g_skipping, f);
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
