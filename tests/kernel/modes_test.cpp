// The compositing modes and jitter on every path, against cases whose
// pictures are known in closed form: a ball of one value under maximum
// intensity, a volume of constant gradient under shading, the jitter of a few
// pixels from its hash written out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "kernel/ray_modes.h"
#include "kernel/render_pixel.h"
#include "launch_fixture.h"

namespace {

using kerneltest::runnablePaths;
using kerneltest::startUpLaunch;

class Modes : public ::testing::Test {
  protected:
    void TearDown() override { kern::setVectorPath(kern::VectorPath::Avx512); }
};

// The eye at distance 4 from the centre, turned by `degrees` about y.
float3x4 turnedAboutY(double degrees) {
    const double a = degrees * M_PI / 180.0;
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    return {{{c, 0, s, 4 * s}, {0, 1, 0, 0}, {-s, 0, c, 4 * c}}};
}

// The direction of pixel (x, y)'s ray in object space, in double precision.
struct Direction {
    double x, y, z;
};
Direction rayDirection(const kern::CpuLaunch& l, unsigned int x, unsigned int y) {
    const double s = std::min(l.args.imageW, l.args.imageH);
    const double u = 2.0 * x / s - l.args.imageW / s, v = 2.0 * y / s - l.args.imageH / s;
    const double w = -1.0 / std::tan(static_cast<double>(l.args.viewAngel));
    const float4* m = l.invViewMatrix.m;
    auto row = [&](const float4& r) { return r.x * u + r.y * v + r.z * w; };
    return {row(m[0]), row(m[1]), row(m[2])};
}

// Each pixel of the launch's frame on every path against `expected(x, y)`
// (nullopt: not checked), to within `levels` on each channel.
void expectFrame(kern::CpuLaunch l, std::vector<uint32_t>& out,
                 const std::function<std::optional<float4>(unsigned, unsigned)>& expected,
                 int levels, int& checked) {
    checked = 0;
    for (kern::VectorPath path : runnablePaths()) {
        SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path));
        kern::setVectorPath(path);
        kern::renderCpu(l);
        int wrong = 0;
        for (unsigned y = 0; y < l.args.imageH; ++y)
            for (unsigned x = 0; x < l.args.imageW; ++x) {
                const std::optional<float4> e = expected(x, y);
                if (!e) continue;
                ++checked;
                const uint32_t want = kern::packColor(*e), got = out[y * l.args.imageW + x];
                for (int c = 0; c < 32; c += 8) {
                    const int d =
                        static_cast<int>((got >> c) & 0xff) - static_cast<int>((want >> c) & 0xff);
                    if (std::abs(d) > levels && wrong++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c / 8 << ": "
                                      << ((got >> c) & 0xff) << " for " << ((want >> c) & 0xff);
                }
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A ball of radius R voxels and value v, centred in an n^3 volume of zeros,
// seen under maximum intensity: every ray that meets the ball shows the
// entry of v over the background by the entry's alpha; every ray through the
// box that misses it, the entry of 0 (alpha 0: the background), brightened.
TEST_F(Modes, MaximumIntensityOfAUniformBallIsTheEntryOfItsValue) {
    const int n = 32;
    const double R = 10, centre = (n - 1) / 2.0;
    const uint8_t v = 200;
    std::vector<uint8_t> volume(n * n * n + 16, 0);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                if (std::hypot(x - centre, y - centre, z - centre) <= R)
                    volume[(z * n + y) * n + x] = v;
    // Two entries, centred at 1/4 and 3/4: lookups between blend them linearly.
    const float4 lo = {0.1f, 0.9f, 0.3f, 0.0f}, hi = {0.9f, 0.2f, 0.6f, 0.8f};
    const std::vector<float4> table = {lo, hi};
    auto entry = [&](double sigma) {
        const double f = std::clamp(2 * sigma - 0.5, 0.0, 1.0);
        return float4{static_cast<float>(lo.x + f * (hi.x - lo.x)),
                      static_cast<float>(lo.y + f * (hi.y - lo.y)),
                      static_cast<float>(lo.z + f * (hi.z - lo.z)),
                      static_cast<float>(lo.w + f * (hi.w - lo.w))};
    };
    std::vector<uint32_t> out;
    kern::CpuLaunch l = startUpLaunch(volume.data(), n, n, n, table, out, 64, 48, 1);
    l.args.mode = RenderMode::MaximumIntensity;
    l.args.bgcolor = {0.2f, 0.4f, 0.1f, 1.0f};
    l.args.brightness = 0.9f;
    l.args.density = 0.0f;   // not used by this mode
    l.volumeLinear = false;  // nearest voxels: the ball's value exactly
    const float4 bg = l.args.bgcolor;
    auto over = [&](float4 q, float b) {
        const float a = std::clamp(q.w, 0.0f, 1.0f);
        return float4{(bg.x + a * (q.x - bg.x)) * b, (bg.y + a * (q.y - bg.y)) * b,
                      (bg.z + a * (q.z - bg.z)) * b, (bg.w + a * (q.w - bg.w)) * b};
    };
    for (const float3x4& view : {kerneltest::kAlongZ, turnedAboutY(35)})
        for (bool jitter : {false, true}) {
            SCOPED_TRACE(testing::Message() << "jitter " << jitter);
            l.invViewMatrix = view;
            l.args.jitter = jitter;
            const float4 eye = {view.m[0].w, view.m[1].w, view.m[2].w, 0};
            int met = 0, missed = 0;
            auto expected = [&](unsigned x, unsigned y) -> std::optional<float4> {
                // The ray's closest approach to the centre, in voxels.
                const Direction d = rayDirection(l, x, y);
                const double t = -(eye.x * d.x + eye.y * d.y + eye.z * d.z) /
                                 (d.x * d.x + d.y * d.y + d.z * d.z);
                const double dist = std::hypot(eye.x + t * d.x, eye.y + t * d.y, eye.z + t * d.z);
                const double voxels = dist * n / 2;
                if (voxels < R - 1) return ++met, over(entry(v / 255.0), l.args.brightness);
                if (voxels > R + 1 && dist < 0.95)
                    return ++missed, over(entry(0), l.args.brightness);
                return std::nullopt;
            };
            int checked = 0;
            expectFrame(l, out, expected, 1, checked);
            EXPECT_GT(met, 300);
            EXPECT_GT(missed, 300);
        }
}

// Values that rise along x alone: the gradient is along x everywhere, and a
// ray of direction D sees the diffuse term of d = |D.x| / |D|. With opaque
// entries of one colour the pixel is that colour, lit: q (0.3 + 0.7 d) +
// 0.3 d^20. A volume of one value has no gradient: Shaded is then Composite,
// also where linear filtering blends equal texels into values an ulp apart
// (the box clipped to where each sample's shifted cells are whole: within a
// texel of a face the two reads are taken apart, with their own rounding).
TEST_F(Modes, ShadingOfAConstantGradientIsTheDiffuseTermOfItsAngle) {
    const int n = 40;
    std::vector<uint8_t> ramp(n * n * n + 16, 0);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                ramp[(z * n + y) * n + x] = static_cast<uint8_t>(40 + 4 * x);
    const float4 q = {0.5f, 0.25f, 0.75f, 1.0f};
    const std::vector<float4> table = {q, q};
    std::vector<uint32_t> out;
    kern::CpuLaunch l = startUpLaunch(ramp.data(), n, n, n, table, out, 48, 40, 1);
    l.args.mode = RenderMode::Shaded;
    l.args.density = 1.0f;  // each sample replaces the colour
    l.args.brightness = 1.2f;
    for (double degrees : {0.0, 30.0, 60.0, -75.0})
        for (bool linear : {true, false}) {
            SCOPED_TRACE(testing::Message() << degrees << " degrees, linear " << linear);
            l.invViewMatrix = turnedAboutY(degrees);
            l.volumeLinear = linear;
            float tN, tF;
            auto expected = [&](unsigned x, unsigned y) -> std::optional<float4> {
                const kern::Ray r = kern::eyeRay(
                    x, y, kern::imagePlane(l.args.imageW, l.args.imageH, l.args.viewAngel),
                    l.invViewMatrix);
                if (!kern::intersectBox(r, l.box, tN, tF)) return std::nullopt;
                const Direction D = rayDirection(l, x, y);
                const double d = std::abs(D.x) / std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
                const double lit = 0.3 + 0.7 * d, shine = 0.3 * std::pow(d, 20);
                const float b = l.args.brightness;
                return float4{static_cast<float>((q.x * lit + shine) * b),
                              static_cast<float>((q.y * lit + shine) * b),
                              static_cast<float>((q.z * lit + shine) * b), q.w * b};
            };
            int checked = 0;
            expectFrame(l, out, expected, 1, checked);
            EXPECT_GT(checked, 500);
        }

    const std::vector<uint8_t> uniform(n * n * n + 16, 130);
    const std::vector<float4> colours = {{0, 0, 0, 0}, {1, 0.5f, 0.2f, 0.6f}};
    std::vector<uint32_t> composite, shaded;
    kern::CpuLaunch u = startUpLaunch(uniform.data(), n, n, n, colours, composite, 48, 40, 1);
    u.invViewMatrix = turnedAboutY(20);
    u.box.min = {-0.8f, -0.8f, -0.8f};
    u.box.max = {0.8f, 0.8f, 0.8f};
    kern::CpuLaunch s = startUpLaunch(uniform.data(), n, n, n, colours, shaded, 48, 40, 1);
    s.invViewMatrix = u.invViewMatrix;
    s.box = u.box;
    s.args.mode = RenderMode::Shaded;
    for (bool linear : {false, true}) {
        u.volumeLinear = s.volumeLinear = linear;
        kern::setVectorPath(kern::VectorPath::Avx512);
        kern::renderCpu(u);
        for (kern::VectorPath path : runnablePaths()) {
            kern::setVectorPath(path);
            kern::renderCpu(s);
            EXPECT_EQ(shaded, composite)
                << "path " << static_cast<int>(path) << ", linear " << linear;
        }
    }
}

// n = x + 65536 y; n ^= n >> 16; n *= 0x7feb352d; n ^= n >> 15;
// n *= 0x846ca68b; n ^= n >> 16; j = (n >> 8) / 2^24. The hashes written out:
//   (1, 0):  0x688990c0     (0, 1):     0xdcafae10    (255, 17):    0x77439981
//   (511, 511): 0xaa820ba0  (65535, 65535): 0x6768824a  (70000, 3): 0xbfefbb83
// (70000 + 65536 * 3 wraps past 2^32 no more than a pixel index can.)
TEST_F(Modes, JitterOfAFewPixelsIsTheirHashWrittenOut) {
    struct Case {
        uint32_t x, y, hash;
    };
    const Case cases[] = {{0, 0, 0},
                          {1, 0, 0x688990c0},
                          {0, 1, 0xdcafae10},
                          {255, 17, 0x77439981},
                          {511, 511, 0xaa820ba0},
                          {65535, 65535, 0x6768824a},
                          {70000, 3, 0xbfefbb83}};
    typedef int v4i __attribute__((vector_size(16)));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const float j = static_cast<float>(c.hash >> 8) / 16777216.0f;
        EXPECT_EQ(kern::pixelHash(c.x, c.y), c.hash);
        EXPECT_EQ(kern::jitterFraction(c.x, c.y), j);
        // The packets' form, on int lanes.
        const v4i x = {static_cast<int>(c.x), 0, 1, 2}, y = {static_cast<int>(c.y), 0, 0, 0};
        EXPECT_EQ(kern::jitterFraction(x, y)[0], j);
        // The walk starts j steps nearer the eye, in one product and one difference.
        RenderArgs a = kerneltest::startUpArgs(nullptr, 1, 1);
        EXPECT_EQ(kern::walkStart(4.75f, c.x, c.y, a), 4.75f);
        a.jitter = true;
        EXPECT_EQ(kern::walkStart(4.75f, c.x, c.y, a), 4.75f - j * 0.005f);
    }
}

// Jitter moves the start of the walk and nothing else: with values falling
// along the ray, the largest is the first sample's, at tF or j steps nearer.
TEST_F(Modes, JitterMovesOnlyTheStartOfTheWalk) {
    struct Falling {  // the value is 1 - the texture coordinate z
        float volume(float, float, float kz) const { return 1.0f - kz; }
        float4 transfer(float k) const { return {k, 0, 0, 1}; }
        float3 texels() const { return {1, 1, 1}; }
    };
    const kern::ImagePlane p = kern::imagePlane(512, 512, kerneltest::kViewAngel);
    const Box cube{{-1, -1, -1}, {1, 1, 1}, {1, 1, 1}};
    RenderArgs a = kerneltest::startUpArgs(nullptr, 512, 512);
    for (unsigned x : {256u, 300u, 190u}) {
        SCOPED_TRACE(x);
        const kern::Ray r = kern::eyeRay(x, 256, p, kerneltest::kAlongZ);
        float tN, tF;
        ASSERT_TRUE(kern::intersectBox(r, cube, tN, tF));
        const float t = tF - kern::jitterFraction(x, 256u) * 0.005f;
        ASSERT_LT(t, tF);
        int steady = 0, jittered = 0;
        using Maximum = kern::MaximumIntensity<float>;
        EXPECT_EQ(kern::march<Maximum>(r, tN, tF, cube, a, Falling{}, steady).x,
                  1.0f - kern::sampleCoord(r, tF, cube).z);
        EXPECT_EQ(kern::march<Maximum>(r, tN, t, cube, a, Falling{}, jittered).x,
                  1.0f - kern::sampleCoord(r, t, cube).z);
        EXPECT_LE(jittered, steady);
        EXPECT_GE(jittered, steady - 1);
    }
}

}  // namespace
