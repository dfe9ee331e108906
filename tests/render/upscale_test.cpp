#include "render/upscale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// The filter as a texture with clamped edges defines it, in doubles.
double referenceChannel(const std::vector<uint32_t>& src, unsigned int sw, unsigned int sh,
                        unsigned int dw, unsigned int dh, unsigned int x, unsigned int y,
                        int channel) {
    const double u = (x + 0.5) * sw / dw - 0.5, v = (y + 0.5) * sh / dh - 0.5;
    const double fu = std::floor(u), fv = std::floor(v);
    const auto at = [&](double i, double j) {
        const auto ci = static_cast<size_t>(std::clamp(static_cast<int>(i), 0, int(sw) - 1));
        const auto cj = static_cast<size_t>(std::clamp(static_cast<int>(j), 0, int(sh) - 1));
        return static_cast<double>((src[cj * sw + ci] >> (8 * channel)) & 0xff);
    };
    const double a = u - fu, b = v - fv;
    return (1 - b) * ((1 - a) * at(fu, fv) + a * at(fu + 1, fv)) +
           b * ((1 - a) * at(fu, fv + 1) + a * at(fu + 1, fv + 1));
}

struct Case {
    unsigned int sw, sh, dw, dh;
};

// Sizes the window's reduced frames take: whole and fractional scales, odd
// sides, a single row or column, and a frame no larger than the window.
const Case kCases[] = {
    {240, 135, 1920, 1080}, {64, 64, 512, 512}, {205, 205, 512, 512}, {7, 5, 30, 41},
    {1, 1, 9, 4},           {1, 6, 13, 17},     {11, 1, 37, 3},       {33, 21, 33, 21},
};

TEST(Upscale, FollowsTheLinearFilterAtEverySize) {
    std::mt19937 random(7);
    for (const Case& c : kCases) {
        std::vector<uint32_t> src(static_cast<size_t>(c.sw) * c.sh);
        for (uint32_t& p : src) p = static_cast<uint32_t>(random());
        std::vector<uint32_t> dst(static_cast<size_t>(c.dw) * c.dh, 0xdeadbeefu);
        upscaleBilinear(src.data(), c.sw, c.sh, dst.data(), c.dw, c.dh);
        const bool same = c.sw == c.dw && c.sh == c.dh;
        int worst = 0;
        for (unsigned int y = 0; y < c.dh; ++y)
            for (unsigned int x = 0; x < c.dw; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    const int got =
                        static_cast<int>((dst[size_t(y) * c.dw + x] >> (8 * ch)) & 0xff);
                    const double want = referenceChannel(src, c.sw, c.sh, c.dw, c.dh, x, y, ch);
                    worst =
                        std::max(worst, static_cast<int>(std::ceil(std::abs(got - want) - 1e-9)));
                }
        EXPECT_LE(worst, same ? 0 : 2) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
    }
}

// A flat frame stays flat (no rounding drifts a channel), and extreme
// channels do not spill into their neighbours.
TEST(Upscale, KeepsFlatColoursExactly) {
    for (const uint32_t colour :
         {0xffffffffu, 0x00000000u, 0xff00ff00u, 0x00ff00ffu, 0x80402010u}) {
        const std::vector<uint32_t> src(17 * 9, colour);
        std::vector<uint32_t> dst(100 * 61);
        upscaleBilinear(src.data(), 17, 9, dst.data(), 100, 61);
        for (const uint32_t p : dst) ASSERT_EQ(p, colour) << std::hex << colour;
    }
}

// The X server's layout: the same pixels, red and blue swapped, rows from
// the top.
TEST(Upscale, WritesTheWindowSystemsLayout) {
    std::mt19937 random(11);
    std::vector<uint32_t> src(23 * 13);
    for (uint32_t& p : src) p = static_cast<uint32_t>(random());
    const unsigned int dw = 97, dh = 61;
    std::vector<uint32_t> plain(dw * dh), window(dw * dh);
    upscaleBilinear(src.data(), 23, 13, plain.data(), dw, dh);
    upscaleBilinear(src.data(), 23, 13, window.data(), dw, dh, {.bgra = true, .topDown = true});
    for (unsigned int y = 0; y < dh; ++y)
        for (unsigned int x = 0; x < dw; ++x) {
            const uint32_t p = plain[y * dw + x];
            const uint32_t swapped = (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
            ASSERT_EQ(window[(dh - 1 - y) * dw + x], swapped) << x << "," << y;
        }
}

}  // namespace
