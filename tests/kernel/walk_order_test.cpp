// Walks from the eye: when they apply and where they stop, and that a walk
// stopped early on a near-opaque ray ends within a level of the whole walk
// back to front. (Whole frames on every path: fast_path_test.cpp.)
#include "kernel/walk_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "kernel/render_pixel.h"

namespace {

RenderArgs usualArgs(RenderMode mode = RenderMode::Composite) {
    RenderArgs a{};
    a.density = 0.05f;
    a.brightness = 1.0f;
    a.transferScale = 1.0f;
    a.bgcolor = make_float4(1, 1, 1, 0);
    a.mode = mode;
    return a;
}

kern::TransferRange rangeOf(float4 lo, float4 hi) {
    const float4 entries[] = {lo, hi};
    return kern::transferRangeOf(entries, 2);
}

TEST(WalkOrder, AppliesWhereTheBoundHoldsAndStopsBelowIt) {
    const kern::TransferRange unit = rangeOf(make_float4(0, 0, 0, 0), make_float4(1, 1, 1, 1));
    struct Case {
        const char* what;
        RenderArgs a;
        kern::TransferRange r;
        bool applies;
        float stopBelow;  // where it applies
    };
    RenderArgs heavy = usualArgs(), negative = usualArgs(), bright = usualArgs(), dim = usualArgs(),
               none = usualArgs();
    heavy.density = 1.5f;  // weights up to 1.5
    negative.density = -0.1f;
    bright.brightness = 9.0f;  // colours up to 9: beyond the rounding the bound covers
    dim.brightness = -0.5f;    // |b| scales the stop's error
    none.brightness = 0.0f;    // nothing can show: the first sample may end the walk
    const Case cases[] = {
        {"usual", usualArgs(), unit, true, 1.0f / 255.0f},
        {"shaded: lit colours up to 1.3", usualArgs(RenderMode::Shaded), unit, true,
         0.5f / (255.0f * 0.65f)},
        {"dimmed", dim, unit, true, 2.0f / 255.0f},
        {"no brightness", none, unit, true, INFINITY},
        {"maximum intensity has no order", usualArgs(RenderMode::MaximumIntensity), unit, false, 0},
        {"weights above 1", heavy, unit, false, 0},
        {"negative weights", negative, unit, false, 0},
        {"too bright", bright, unit, false, 0},
        {"no table", usualArgs(), kern::TransferRange{}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WalkOrder o = kern::walkOrderFor(true, c.a, c.r);
        EXPECT_EQ(o.frontToBack, c.applies);
        if (c.applies) {
            EXPECT_FLOAT_EQ(o.stopBelow, c.stopBelow);
        }
        EXPECT_FALSE(kern::walkOrderFor(false, c.a, c.r).frontToBack);
    }
    // What stands in for the unwalked part: the middle of the colours that
    // can come and the background.
    const WalkOrder o = kern::walkOrderFor(
        true, usualArgs(), rangeOf(make_float4(0.2f, 0, 0, 0), make_float4(0.6f, 0.5f, 0, 0.8f)));
    EXPECT_FLOAT_EQ(o.rest.x, 0.6f);
    EXPECT_FLOAT_EQ(o.rest.y, 0.5f);
    EXPECT_FLOAT_EQ(o.rest.z, 0.5f);
    EXPECT_FLOAT_EQ(o.rest.w, 0.4f);
}

// One value everywhere, one entry: every sample blends the same colour.
struct UniformTextures {
    float4 entry;
    float volume(float, float, float) const { return 0.5f; }
    float4 transfer(float) const { return entry; }
    float3 gradient(const float3&, const kern::ShadeFrame&) const {
        return make_float3(0.0f, 0.0f, 0.0f);
    }
    float3 texels() const { return make_float3(64, 64, 64); }
};

// The start-up view's centre ray crosses the box in 400 samples. From the
// eye, a fog of weight a stops once (1 - a)^k falls below 1 / 255, and its
// colour stays within a level of the whole walk's.
TEST(WalkOrder, NearOpaqueRaysStopEarlyWithinALevel) {
    const float3x4 m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 4}}};
    const Box box{{-1, -1, -1}, {1, 1, 1}, {1, 1, 1}};
    const kern::ImagePlane plane = kern::imagePlane(512, 512, 0.447832f);
    for (float a : {1.0f, 0.3f, 0.05f, 0.01f, 0.0f}) {
        SCOPED_TRACE(a);
        const UniformTextures tx{make_float4(0.9f, 0.2f, 0.4f, a)};
        RenderArgs args = usualArgs();
        args.density = 1.0f;
        int backSamples = 0, fromEyeSamples = 0;
        const uint32_t back = kern::renderPixel(256, 256, plane, args, m, box, tx, backSamples);
        args.order = kern::walkOrderFor(true, args, rangeOf(tx.entry, tx.entry));
        ASSERT_TRUE(args.order.frontToBack);
        const uint32_t ahead = kern::renderPixel(256, 256, plane, args, m, box, tx, fromEyeSamples);
        EXPECT_EQ(backSamples, 400);
        const double stop = args.order.stopBelow;
        const int expected =
            a == 1.0f ? 1
            : a == 0.0f
                ? 400
                : std::min(400, static_cast<int>(std::ceil(std::log(stop) / std::log1p(-a))));
        EXPECT_NEAR(fromEyeSamples, expected, 1);
        for (int c = 0; c < 32; c += 8)
            EXPECT_LE(std::abs(static_cast<int>((back >> c) & 0xff) -
                               static_cast<int>((ahead >> c) & 0xff)),
                      1);
    }
}

}  // namespace
