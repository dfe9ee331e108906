#include "kernel/render_cpu.h"

#include <omp.h>

#include "kernel/render_pixel.h"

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

// Every thread of block (bx, by) whose pixel lies inside the image; threads
// outside it would store nothing, so they are not run at all.
template <class Body>
void forEachBlock(dim3 grid, dim3 block, unsigned int width, unsigned int height, int threads,
                  Body body) {
    const long blocks = static_cast<long>(grid.x) * static_cast<long>(grid.y);
    const int n = threads > 0 ? threads : omp_get_max_threads();
#pragma omp parallel for schedule(dynamic, 1) num_threads(n)
    for (long b = 0; b < blocks; ++b) {
        const unsigned int bx = static_cast<unsigned int>(b % grid.x);
        const unsigned int by = static_cast<unsigned int>(b / grid.x);
        for (unsigned int ty = 0; ty < block.y; ++ty) {
            const unsigned int y = by * block.y + ty;
            if (y >= height) break;
            for (unsigned int tx = 0; tx < block.x; ++tx) {
                const unsigned int x = bx * block.x + tx;
                if (x >= width) break;
                body(x, y);
            }
        }
    }
}

template <bool VL, bool TL>
void renderWith(const CpuLaunch& l) {
    const CpuTextures<VL, TL> tx{l.volume, l.transfer};
    const ImagePlane plane = imagePlane(l.args.imageW, l.args.imageH, l.args.viewAngel);
    uint32_t* out = l.args.d_output;
    const unsigned int width = l.args.imageW;
    forEachBlock(l.grid, l.block, width, l.args.imageH, l.threads, [&](unsigned x, unsigned y) {
        int samples;
        out[static_cast<size_t>(y) * width + x] =
            renderPixel(x, y, plane, l.args, l.invViewMatrix, l.box, tx, samples);
    });
}

}  // namespace

void renderCpu(const CpuLaunch& l) {
    if (l.volumeLinear) {
        l.transferLinear ? renderWith<true, true>(l) : renderWith<true, false>(l);
    } else {
        l.transferLinear ? renderWith<false, true>(l) : renderWith<false, false>(l);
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
