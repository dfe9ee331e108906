// One pixel's ray: geometry, walk and compositing.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "kernel/render_pixel.h"
#include "launch_fixture.h"

namespace {

using kern::ImagePlane;
using kern::Ray;

using kerneltest::kViewAngel;
// Identity rotation with the eye at (0, 0, 4), so the centre pixel's ray runs along -z through the
// origin.
const float3x4 kDefaultView = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 4}}};
// The cube from -1 to 1 on each axis, with the third triple of 1s that volumeBox gives for a cube
// volume.
const Box kCube = {{-1, -1, -1}, {1, 1, 1}, {1, 1, 1}};

// Every sample reads the same volume value and the same transfer entry.
struct Uniform {
    // Returned for every position, so each sample reads the same value.
    float sigma;
    float4 q;
    float volume(float, float, float) const { return sigma; }
    float4 transfer(float) const { return q; }
    // Zero gradient and unit texel size, whatever the position or frame.
    float3 gradient(const float3&, const kern::ShadeFrame&) const { return {0, 0, 0}; }
    float3 texels() const { return {1, 1, 1}; }
};

// Start-up parameters of a 512 x 512 image with no output buffer, and only the background
// replaced.
RenderArgs args(float4 bg = {1, 1, 1, 0}) {
    RenderArgs a = kerneltest::startUpArgs(nullptr, 512, 512);
    a.bgcolor = bg;
    return a;
}

// tan of the view angle is 0.480384, so w = -1 / 0.480384 = -2.081668. Image coordinates are
// 2x/512 - 1: column 511 gives 0.99609375 and row 256 gives 0. The centre ray enters the cube at z
// = 1 (t = 3) and leaves at z = -1 (t = 5), and its chord of 2 at steps of 0.005 gives 400
// samples.
TEST(Kernel, WorkedFiguresOfTheStartUpView) {
    const ImagePlane p = kern::imagePlane(512, 512, kViewAngel);
    EXPECT_FLOAT_EQ(std::tan(kViewAngel), 0.480384f);
    EXPECT_NEAR(p.w, -2.081668f, 1e-6f);
    EXPECT_EQ(kern::imageCoord(0, p.s, p.wOverS), -1.0f);
    EXPECT_EQ(kern::imageCoord(511, p.s, p.wOverS), 0.99609375f);
    EXPECT_EQ(kern::imageCoord(256, p.s, p.hOverS), 0.0f);

    const Ray r = kern::eyeRay(256, 256, p, kDefaultView);
    EXPECT_EQ(r.origin.z, 4.0f);
    EXPECT_EQ(r.dir.x, 0.0f);
    EXPECT_EQ(r.dir.y, 0.0f);
    EXPECT_FLOAT_EQ(r.dir.z, -1.0f);
    float tN, tF;
    ASSERT_TRUE(kern::intersectBox(r, kCube, tN, tF));
    EXPECT_FLOAT_EQ(tN, 3.0f);
    EXPECT_FLOAT_EQ(tF, 5.0f);
    int samples = 0;
    kern::march(r, tN, tF, kCube, args(), Uniform{0, {0, 0, 0, 0}}, samples);
    EXPECT_EQ(samples, 400);
}

// Rays along -z from the eye at (0, 0, 4) through various boxes.
struct BoxCase {
    const char* what;
    Box box;
    bool hit;
    int samples;
};

// Swapped corners still give the 400-sample chord. A zero-thickness box touched at one t counts as
// a miss. A box wholly behind the eye (t from -3 to -1) still gets one sample at tF. A 6-unit
// chord would give 1200 samples uncapped, but the walk is cut to 693. With the eye inside, the
// walk runs from tF = 1 down to the eye at t = 0, giving 1/0.005 + 1 = 201 samples.
TEST(Kernel, BoxTestAndWalkLength) {
    const BoxCase cases[] = {
        {"whole cube", kCube, true, 400},
        {"min and max swapped", {{1, 1, 1}, {-1, -1, -1}, {1, 1, 1}}, true, 400},
        {"flat box touched at one distance", {{-1, -1, 0}, {1, 1, 0}, {1, 1, 1}}, false, 0},
        {"box behind the eye: one sample at tF", {{-1, -1, 5}, {1, 1, 7}, {1, 1, 1}}, true, 1},
        {"chord of 6 units is cut", {{-1, -1, -3}, {1, 1, 3}, {1, 1, 1}}, true, 693},
        {"eye beside a slab the ray runs parallel to",
         {{2, -1, -1}, {3, 1, 1}, {1, 1, 1}},
         false,
         0},
        {"eye inside the box walks to the eye", {{-1, -1, 3}, {1, 1, 5}, {1, 1, 1}}, true, 201},
    };
    const Ray r{{0, 0, 4}, {0, 0, -1}};
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.what);
        float tN, tF;
        EXPECT_EQ(kern::intersectBox(r, c.box, tN, tF), c.hit);
        if (!c.hit) continue;
        int samples = 0;
        kern::march(r, tN, tF, c.box, args(), Uniform{0, {0, 0, 0, 0}}, samples);
        EXPECT_EQ(samples, c.samples);
    }
}

// The weight is density times the entry's alpha, 0.5 * 0.5 = 0.25, so one sample moves alpha from
// 0 to 0 + 0.25 * (0.5 - 0) = 0.125.
TEST(Kernel, AlphaMovesTowardsTheEntrysOwnAlphaWithTheScaledWeight) {
    const Ray r{{0, 0, 4}, {0, 0, -1}};
    const Box behind{{-1, -1, 5}, {1, 1, 7}, {1, 1, 1}};  // exactly one sample
    RenderArgs a = args({0, 0, 0, 0});
    a.density = 0.5f;
    float tN, tF;
    ASSERT_TRUE(kern::intersectBox(r, behind, tN, tF));
    int samples = 0;
    const float4 s = kern::march(r, tN, tF, behind, a, Uniform{0, {0, 0, 0, 0.5f}}, samples);
    EXPECT_EQ(samples, 1);
    EXPECT_EQ(s.w, 0.125f);
}

// A uniform volume through a constant transfer entry q: after n samples
// S_n = q + (S_0 - q)(1 - a)^n for colour and alpha alike.
TEST(Kernel, UniformVolumeFollowsTheClosedForm) {
    const float4 q{0.2f, 0.4f, 0.6f, 0.8f};
    const float4 bg{1.0f, 0.9f, 0.1f, 0.0f};
    RenderArgs a = args(bg);
    const Ray r{{0, 0, 4}, {0, 0, -1}};
    float tN, tF;
    ASSERT_TRUE(kern::intersectBox(r, kCube, tN, tF));
    int n = 0;
    const float4 s = kern::march(r, tN, tF, kCube, a, Uniform{0.5f, q}, n);
    ASSERT_EQ(n, 400);
    // Per-sample weight a = density * q.w = 0.05 * 0.8 = 0.04, raised to the 400 samples.
    const double decay = std::pow(1.0 - 0.05 * 0.8, n);
    const float got[4] = {s.x, s.y, s.z, s.w};
    const float s0[4] = {bg.x, bg.y, bg.z, bg.w};
    const float target[4] = {q.x, q.y, q.z, q.w};
    for (int i = 0; i < 4; ++i) {
        const double want = target[i] + (s0[i] - target[i]) * decay;
        EXPECT_NEAR(got[i], want, 1e-5) << "component " << i;
    }
}

// Alpha-0 entries leave the white background in place on the hit. Brightness then halves it: 0.5 *
// 255 = 127.5 truncates to 0x7f, and alpha stays 0.
TEST(Kernel, MissesStoreTheBackgroundUnscaledHitsAreScaledByBrightness) {
    const ImagePlane p = kern::imagePlane(512, 512, kViewAngel);
    RenderArgs a = args();
    a.brightness = 0.5f;
    const Uniform transparent{0.3f, {0.9f, 0.9f, 0.9f, 0.0f}};
    // Left uninitialised; renderPixel sets it, to 0 on a miss.
    int samples;
    // Column 0 misses the cube; the centre hits it.
    EXPECT_EQ(kern::renderPixel(0, 256, p, a, kDefaultView, kCube, transparent, samples),
              0x00ffffffu);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(kern::renderPixel(256, 256, p, a, kDefaultView, kCube, transparent, samples),
              0x007f7f7fu);
}

TEST(Kernel, PackingClampsAndTruncates) {
    EXPECT_EQ(kern::packColor({1, 1, 1, 0}), 0x00ffffffu);
    // Bytes are alpha, blue, green, red from high to low. Red clamps to 0, green clamps to 255,
    // blue 127.5 truncates to 0x7f, and alpha 254.745 truncates to 0xfe.
    EXPECT_EQ(kern::packColor({-0.5f, 2.0f, 0.5f, 0.999f}), 0xfe7fff00u);
    // A NaN channel packs as 0.
    EXPECT_EQ(kern::packColor({NAN, 0, 0, 1}), 0xff000000u);
}

}  // namespace
