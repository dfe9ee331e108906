#include "render/upscale.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Where a destination pixel's centre falls among the source pixels: the two
// it lies between (clamped to the edge) and the weight of the second.
struct Tap {
    unsigned int i0, i1;
    uint32_t w;  // 0..256
};

std::vector<Tap> taps(unsigned int srcSide, unsigned int dstSide) {
    std::vector<Tap> t(dstSide);
    const double ratio = static_cast<double>(srcSide) / dstSide;
    const int last = static_cast<int>(srcSide) - 1;
    for (unsigned int d = 0; d < dstSide; ++d) {
        const double u = (d + 0.5) * ratio - 0.5;
        const double f = std::floor(u);
        const int i = static_cast<int>(f);
        t[d].i0 = static_cast<unsigned int>(std::clamp(i, 0, last));
        t[d].i1 = static_cast<unsigned int>(std::clamp(i + 1, 0, last));
        t[d].w = static_cast<uint32_t>(std::lround((u - f) * 256.0));
    }
    return t;
}

// Two channels at once: each 8-bit channel sits in a 16-bit lane (mask
// 0x00ff00ff), so a weighted sum of two never carries into the next lane.
inline uint32_t lerpLanes(uint32_t a, uint32_t b, uint32_t w) {
    return ((a * (256 - w) + b * w + 0x00800080u) >> 8) & 0x00ff00ffu;
}

inline uint32_t lerpPixel(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t rb = lerpLanes(a & 0x00ff00ffu, b & 0x00ff00ffu, w);
    const uint32_t ga = lerpLanes((a >> 8) & 0x00ff00ffu, (b >> 8) & 0x00ff00ffu, w);
    return rb | (ga << 8);
}

inline uint32_t swapRedBlue(uint32_t p) {
    return (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
}

// A source row scaled across to the destination's width.
void scaleRow(const uint32_t* row, const std::vector<Tap>& xs, bool swap, uint32_t* out) {
    const size_t n = xs.size();
    for (size_t x = 0; x < n; ++x) {
        const uint32_t p = lerpPixel(row[xs[x].i0], row[xs[x].i1], xs[x].w);
        out[x] = swap ? swapRedBlue(p) : p;
    }
}

// Two scaled rows blended down, a byte (a channel) at a time: a loop the
// compiler turns into vector code.
void blendRows(const uint32_t* a, const uint32_t* b, uint32_t w, size_t pixels, uint32_t* out) {
    const auto* pa = reinterpret_cast<const uint8_t*>(a);
    const auto* pb = reinterpret_cast<const uint8_t*>(b);
    auto* po = reinterpret_cast<uint8_t*>(out);
    const auto wa = static_cast<uint16_t>(256 - w), wb = static_cast<uint16_t>(w);
    for (size_t i = 0; i < 4 * pixels; ++i)
        po[i] = static_cast<uint8_t>((pa[i] * wa + pb[i] * wb + 128) >> 8);
}

}  // namespace

void upscaleBilinear(const uint32_t* src, unsigned int sw, unsigned int sh, uint32_t* dst,
                     unsigned int dw, unsigned int dh, UpscaleLayout layout) {
    if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return;
    const std::vector<Tap> xs = taps(sw, dw), ys = taps(sh, dh);
    const long rows = static_cast<long>(dh);
#ifdef _OPENMP
#pragma omp parallel
#endif
    {
        // Each thread's rows are consecutive, so each source row is scaled
        // across about once: the two last ones are kept.
        std::vector<uint32_t> scaled[2] = {std::vector<uint32_t>(dw), std::vector<uint32_t>(dw)};
        long held[2] = {-1, -1};
        const auto row = [&](unsigned int i) -> const uint32_t* {
            for (int k = 0; k < 2; ++k)
                if (held[k] == i) return scaled[k].data();
            const int k = held[0] == -1 || held[0] < held[1] ? 0 : 1;
            scaleRow(src + static_cast<size_t>(i) * sw, xs, layout.bgra, scaled[k].data());
            held[k] = i;
            return scaled[k].data();
        };
#ifdef _OPENMP
#pragma omp for schedule(static)
#endif
        for (long y = 0; y < rows; ++y) {
            const Tap& ty = ys[static_cast<size_t>(y)];
            const uint32_t* r0 = row(ty.i0);
            const uint32_t* r1 = row(ty.i1);
            const long out = layout.topDown ? rows - 1 - y : y;
            blendRows(r0, r1, ty.w, dw, dst + static_cast<size_t>(out) * dw);
        }
    }
}
