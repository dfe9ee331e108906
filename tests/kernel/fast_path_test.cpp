// Whole frames through the vector paths (with and without empty-space
// skipping) against the plain per-pixel loop, in every compositing mode,
// with and without jitter: every pixel must be the same. Walked from the eye,
// every path gives the plain loop's frame from the eye, within a level of
// the back-to-front one.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "kernel/byte_unit.h"
#include "kernel/ray_modes.h"
#include "kernel/render_cpu.h"
#include "kernel/texture_sampler.h"
#include "render/upload.h"
#include "render_fixture.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// A ball of structured, mostly bright voxels in empty space, with a dim
// shell and a hollow: bricks that are empty, full, and mixed.
std::vector<unsigned char> ballVolume(int nx, int ny, int nz) {
    std::vector<unsigned char> v(static_cast<size_t>(nx) * ny * nz, 0);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const float dx = (x - nx * 0.45f) / nx, dy = (y - ny * 0.5f) / ny,
                            dz = (z - nz * 0.55f) / nz;
                const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
                unsigned char b = 0;
                if (r < 0.12f)
                    b = 0;
                else if (r < 0.3f)
                    b = static_cast<unsigned char>(90 + (x * 7 + y * 13 + z * 29) % 166);
                else if (r < 0.42f)
                    b = static_cast<unsigned char>(30 + (x + 2 * y + 3 * z) % 40);
                v[(static_cast<size_t>(z) * ny + y) * nx + x] = b;
            }
    return v;
}

std::vector<float> defaultTable() { return {0, 0, 0, 0, 1, 1, 1, 1}; }

std::vector<float> rampTable() {
    std::vector<float> t;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c) t.push_back(i / 255.0f);
    return t;
}

// Alpha-zero runs and single alpha-zero entries between opaque ones, a
// negative zero, and colours that are huge or infinite where alpha is zero
// (those entries must not be skipped: 0 * inf is NaN).
std::vector<float> gappedTable() {
    std::vector<float> t;
    for (int i = 0; i < 40; ++i) {
        float a = 0.1f + 0.02f * (i % 7);
        if (i < 6 || (i >= 14 && i < 20) || i == 25 || i == 31) a = 0.0f;
        if (i == 17) a = -0.0f;
        float r = i / 39.0f, g = 1.0f - r, b = (i % 3) / 2.0f;
        if (i == 3) r = 1e35f;
        if (i == 31) g = kInf;
        t.insert(t.end(), {r, g, b, a});
    }
    return t;
}

struct Params {
    const char* what;
    float density, offset, scale, brightness;
    float4 bg;
};

const Params kParams[] = {
    {"usual", 0.05f, 0.0f, 1.0f, 1.0f, {1, 1, 1, 0}},
    {"opaque, dimmed", 1.0f, 0.0f, 1.0f, 0.7f, {0.2f, -0.0f, 0.6f, 1}},
    {"zero density", 0.0f, 0.0f, 1.0f, 1.0f, {0.3f, 0.3f, 0.3f, 1}},
    {"overflowing density", 1e30f, 0.0f, 1.0f, 1.0f, {0.5f, 0.5f, 0.5f, 1}},
    {"negative density", -3.0f, 0.1f, 1.0f, 1.0f, {0.5f, 0.5f, 0.5f, 1}},
    {"narrow window", 0.4f, 0.3f, 4.0f, 1.0f, {0, 0, 0, 0}},
    {"reversed scale", 0.2f, 0.9f, -2.0f, 1.3f, {1, 1, 1, 0}},
    {"everything below the table", 0.5f, 2.0f, 1.0f, 1.0f, {1, 0, 0, 1}},
    {"zero scale", 0.5f, 0.0f, 0.0f, 1.0f, {0, 1, 0, 1}},
    {"infinite lookups", 0.3f, 0.2f, 1e38f, 1.0f, {0, 0, 1, 1}},
    {"huge background", 0.05f, 0.0f, 1.0f, 1.0f, {1e31f, 0.5f, -1e32f, 1}},
    {"infinite background: 0 * inf is NaN", 0.05f, 0.0f, 1.0f, 1.0f, {kInf, 0.5f, 0.5f, 1}},
    {"infinite density", kInf, 0.0f, 1.0f, 1.0f, {1, 1, 1, 0}},
};

struct View {
    float3 rotation, translation;
    bool clip;
};

const View kViews[] = {
    {{0, 0, 0}, {0, 0, -4}, false},
    {{20, -35, 10}, {0, 0, -4}, true},
    {{-70, 15, 3}, {0.2f, -0.1f, -3}, false},
    {{0, 90, 0}, {0.1f, 0, -0.2f}, true},  // eye inside the volume
    {{5, 95, 0}, {0, 0.05f, -2.5f}, false},
};

struct Mode {
    const char* what;
    RenderMode mode;
    bool jitter;
};

const Mode kModes[] = {
    {"composite", RenderMode::Composite, false},
    {"maximum intensity", RenderMode::MaximumIntensity, false},
    {"shaded", RenderMode::Shaded, false},
    {"composite, jittered", RenderMode::Composite, true},
    {"maximum intensity, jittered", RenderMode::MaximumIntensity, true},
    {"shaded, jittered", RenderMode::Shaded, true},
};

class FastPath : public RenderStateTest {
  protected:
    void SetUp() override {
        RenderStateTest::SetUp();
        const int dims[3] = {44, 36, 40};  // z, y, x
        const auto bytes = ballVolume(40, 36, 44);
        copy_ML_volume(bytes.data(), dims);
        fullBox = box;
    }
    void TearDown() override {
        kern::setVectorPath(kern::VectorPath::Avx512);
        kern::setEmptySpaceSkipping(true);
        kern::setStripLayout(true);
        RenderStateTest::TearDown();
    }
    // The AVX2 path's frame is taken both ways of reading (gathers, plain
    // loads), which must agree.
    std::vector<uint32_t> render(kern::VectorPath path, bool skipping) {
        kern::setVectorPath(path);
        kern::setEmptySpaceSkipping(skipping);
        std::vector<uint32_t> pixels;
        if (path == kern::VectorPath::Avx2) kern::setAvx2Reads(kern::Avx2Reads::Gathers);
        EXPECT_EQ(renderToHost(pixels), gpu::Status::Success);
        if (path == kern::VectorPath::Avx2) {
            std::vector<uint32_t> loaded;
            kern::setAvx2Reads(kern::Avx2Reads::Loads);
            EXPECT_EQ(renderToHost(loaded), gpu::Status::Success);
            EXPECT_EQ(loaded, pixels) << "AVX2 with plain loads against gathers";
            kern::setAvx2Reads(kern::Avx2Reads::Auto);
        }
        return pixels;
    }
    // The frame walked from the eye on every path: the same on
    // each, and within a level of the back-to-front frame `plain` in every
    // channel. Counts the frames where the order applied.
    void expectFromEyeNear(const std::vector<uint32_t>& plain, kern::VectorPath best) {
        frontToBack = true;
        fromEyeFrames += currentRenderArgs(nullptr).order.frontToBack;
        const auto fromEye = render(kern::VectorPath::None, false);
        EXPECT_LE(largestLevelDifference(fromEye, plain), 1);
        EXPECT_EQ(render(kern::VectorPath::Avx2, true), fromEye);
        EXPECT_EQ(render(kern::VectorPath::Avx2, false), fromEye);
        if (best == kern::VectorPath::Avx512) {
            EXPECT_EQ(render(best, true), fromEye);
        }
        kern::setStripLayout(false);
        EXPECT_EQ(render(best, true), fromEye);
        kern::setStripLayout(true);
        frontToBack = false;
    }
    static int largestLevelDifference(const std::vector<uint32_t>& a,
                                      const std::vector<uint32_t>& b) {
        int most = a.size() == b.size() ? 0 : 256;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                most = std::max(most, std::abs(static_cast<int>((a[i] >> shift) & 0xff) -
                                               static_cast<int>((b[i] >> shift) & 0xff)));
        return most;
    }
    Box fullBox{};
    int fromEyeFrames = 0;
};

TEST_F(FastPath, EveryPathGivesThePlainLoopsFrame) {
    const kern::VectorPath best = kern::supportedVectorPath();
    if (best == kern::VectorPath::None) GTEST_SKIP() << "no vector path on this processor";
    struct Table {
        const char* what;
        std::vector<float> entries;
    };
    const Table tables[] = {
        {"default", defaultTable()}, {"ramp", rampTable()}, {"gapped", gappedTable()}};
    setImageSize(37, 29);  // partial blocks and packets on two edges
    int n = 0;
    for (const Table& table : tables) {
        copy_ML_transfer_function(table.entries.data(), static_cast<int>(table.entries.size() / 4));
        for (const Params& p : kParams) {
            for (bool linear : {true, false}) {
                const View& v = kViews[n++ % std::size(kViews)];
                SCOPED_TRACE(testing::Message() << table.what << ", " << p.what << ", "
                                                << (linear ? "linear" : "point") << ", view "
                                                << (n - 1) % std::size(kViews));
                density = p.density;
                transferOffset = p.offset;
                transferScale = p.scale;
                brightness = p.brightness;
                bgcolor = p.bg;
                tex.filterMode = linear ? gpu::FilterMode::Linear : gpu::FilterMode::Point;
                viewRotation = v.rotation;
                viewTranslation = v.translation;
                box = fullBox;
                if (v.clip) {
                    box.min = make_float3(-0.6f, -0.9f, -0.3f);
                    box.max = make_float3(0.7f, 0.4f, 0.95f);
                }
                // The plain blend, then one of the other modes, in turn.
                for (const Mode& m : {kModes[0], kModes[1 + n % (std::size(kModes) - 1)]}) {
                    SCOPED_TRACE(m.what);
                    renderMode = m.mode;
                    jitter = m.jitter;
                    const auto plain = render(kern::VectorPath::None, false);
                    EXPECT_EQ(render(kern::VectorPath::Avx2, true), plain);
                    if (best == kern::VectorPath::Avx512) {
                        EXPECT_EQ(render(kern::VectorPath::Avx512, true), plain);
                        EXPECT_EQ(render(kern::VectorPath::Avx512, false), plain);
                    }
                    kern::setStripLayout(false);  // the bytes themselves
                    EXPECT_EQ(render(best, true), plain);
                    kern::setStripLayout(true);
                    expectFromEyeNear(plain, best);
                }
            }
        }
    }
    EXPECT_GT(fromEyeFrames, 20);
}

// Volumes whose strip layout has several blocks along y, the last of 22, 1
// or 64 rows, and a last strip of 3, 2 or 1 texels, one too thin along x
// for the layout (its strips would be mostly the texel after each row: it is
// read as bytes), and two too flat for brick tables (9 and 2 slices: no
// skipping): every path against the plain loop, both filters, several views,
// the modes in turn.
TEST_F(FastPath, EveryVolumeLayoutGivesThePlainLoopsFrame) {
    const kern::VectorPath best = kern::supportedVectorPath();
    if (best == kern::VectorPath::None) GTEST_SKIP() << "no vector path on this processor";
    const int shapes[][3] = {
        {23, 150, 67}, {9, 129, 130}, {31, 70, 3}, {5, 192, 161}, {2, 260, 516}};  // z, y, x
    const auto ramp = rampTable();
    copy_ML_transfer_function(ramp.data(), 256);
    setImageSize(37, 29);
    int n = 0;
    for (const auto& dims : shapes) {
        const auto bytes = ballVolume(dims[2], dims[1], dims[0]);
        ASSERT_TRUE(copy_ML_volume(bytes.data(), dims));
        const Box volumeBox = box;
        for (const View& v : kViews) {
            for (bool linear : {true, false}) {
                const Mode& m = kModes[n % std::size(kModes)];
                SCOPED_TRACE(testing::Message() << dims[0] << " x " << dims[1] << " x " << dims[2]
                                                << ", view " << n % std::size(kViews) << ", "
                                                << (linear ? "linear" : "point") << ", " << m.what);
                renderMode = m.mode;
                jitter = m.jitter;
                tex.filterMode = linear ? gpu::FilterMode::Linear : gpu::FilterMode::Point;
                viewRotation = v.rotation;
                viewTranslation = v.translation;
                density = n++ % 2 ? 0.05f : 0.6f;
                box = volumeBox;
                if (v.clip) box.min = make_float3(-0.6f, -0.9f, -0.3f);
                const auto plain = render(kern::VectorPath::None, false);
                EXPECT_EQ(render(kern::VectorPath::Avx2, true), plain);
                EXPECT_EQ(render(best, false), plain);
                EXPECT_EQ(render(best, true), plain);
                expectFromEyeNear(plain, best);
            }
        }
    }
    EXPECT_GT(fromEyeFrames, 10);
}

// Rays parallel to a pair of faces, from an eye on one of those faces: the
// slab test meets 0 * inf = NaN there, which the fminf/fmaxf rule decides.
TEST_F(FastPath, RaysAlongTheFacesMatch) {
    if (kern::supportedVectorPath() == kern::VectorPath::None)
        GTEST_SKIP() << "no vector path on this processor";
    setImageSize(64, 48);               // column 32 and row 24 look straight ahead
    box.min = make_float3(-1, -1, -1);  // faces at +-1, where the eye will be
    box.max = make_float3(1, 1, 1);
    const auto ramp = rampTable();
    copy_ML_transfer_function(ramp.data(), 256);
    density = 0.5f;
    brightness = 0.8f;  // a hit differs from a miss even where nothing is blended
    const float3 eyes[] = {{-1, 0, -4}, {1, 0.5f, -4}, {0, -1, -4}, {-1, -1, -0.5f}};
    for (const float3& e : eyes) {
        SCOPED_TRACE(testing::Message() << e.x << " " << e.y << " " << e.z);
        viewTranslation = e;
        const auto plain = render(kern::VectorPath::None, false);
        EXPECT_EQ(render(kern::supportedVectorPath(), true), plain);
    }
}

// Shading where every sample is lit, also at the volume's faces and edges,
// where the gradient's shifted cells clamp and the packets read them afresh
// instead of sharing the sample's own.
TEST_F(FastPath, ShadingOfEverySampleMatches) {
    if (kern::supportedVectorPath() == kern::VectorPath::None)
        GTEST_SKIP() << "no vector path on this processor";
    setImageSize(48, 40);
    const std::vector<float> lit = {0.2f, 0.9f, 0.4f, 0.3f, 1, 0.5f, 0, 0.6f};
    copy_ML_transfer_function(lit.data(), 2);
    renderMode = RenderMode::Shaded;
    for (bool linear : {true, false})
        for (const View& v : kViews) {
            SCOPED_TRACE(testing::Message() << "linear " << linear << ", view " << &v - kViews);
            setLinearFiltering(linear);
            viewRotation = v.rotation;
            viewTranslation = v.translation;
            const auto plain = render(kern::VectorPath::None, false);
            EXPECT_EQ(render(kern::VectorPath::Avx2, true), plain);
            EXPECT_EQ(render(kern::supportedVectorPath(), true), plain);
            kern::setStripLayout(false);
            EXPECT_EQ(render(kern::supportedVectorPath(), true), plain);
            kern::setStripLayout(true);
        }
}

// Blocks of 4^3 texels: a brighter face at each end of one axis, which
// raises the largest value of the rays along it first, and dim blocks
// between, a few of which, scattered by a hash, hold a brightest core of 2^3
// texels that no other brick reads. The dim blocks lie above the quarter of
// the range that the two-entry table gives alpha 0, or below it (then they
// are empty). The packets step over empty bricks and, keeping the largest
// value, over bricks that cannot raise it, going on through the brick after
// along the rays where that is empty or cannot raise it either: they must
// step over no core, in any mode, along each axis in turn, from both sides.
TEST_F(FastPath, SkippedRunsMissNoBrightCore) {
    const kern::VectorPath best = kern::supportedVectorPath();
    if (best == kern::VectorPath::None) GTEST_SKIP() << "no vector path on this processor";
    const int n = 64, dims[3] = {n, n, n};
    const auto table = defaultTable();
    copy_ML_transfer_function(table.data(), 2);
    setImageSize(320, 288);                    // the volume in the middle 60 or so
    viewTranslation = make_float3(0, 0, -20);  // far: rays within 3 degrees of the axis
    const float3 turns[3][2] = {{{3, 90, 0}, {-4, -90, 0}},  // along x
                                {{90, 3, 0}, {-90, 0, 4}},   // along y
                                {{4, 3, 0}, {0, 183, 0}}};   // along z
    std::vector<unsigned char> v(static_cast<size_t>(n) * n * n);
    auto inner = [](int i) { return i % 4 == 1 || i % 4 == 2; };
    for (int dim : {90, 40})
        for (int axis = 0; axis < 3; ++axis) {
            for (int z = 0; z < n; ++z)
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        const int along = axis == 0 ? x : axis == 1 ? y : z;
                        const uint32_t h =
                            kern::pixelHash(static_cast<uint32_t>(x / 4 + 16 * (y / 4)),
                                            static_cast<uint32_t>(z / 4)) %
                            100;
                        const bool face = along < 4 || along >= n - 4;
                        const bool core = h < 5 && inner(x) && inner(y) && inner(z);
                        v[(static_cast<size_t>(z) * n + y) * n + x] =
                            static_cast<unsigned char>(face   ? 150
                                                       : core ? 240
                                                              : dim);
                    }
            copy_ML_volume(v.data(), dims);
            for (const float3& turn : turns[axis])
                for (const Mode& m : kModes) {
                    SCOPED_TRACE(testing::Message() << "dim " << dim << ", turned " << turn.x << " "
                                                    << turn.y << " " << turn.z << ", " << m.what);
                    viewRotation = turn;
                    renderMode = m.mode;
                    jitter = m.jitter;
                    const auto plain = render(kern::VectorPath::None, false);
                    EXPECT_EQ(render(kern::VectorPath::Avx2, true), plain);
                    EXPECT_EQ(render(best, true), plain);
                }
        }
}

// The start-up view at full size, where packets cover whole blocks and the
// default table leaves most of the frame's samples skippable, in each mode.
TEST_F(FastPath, StartUpViewMatchesAtFullSize) {
    if (kern::supportedVectorPath() == kern::VectorPath::None)
        GTEST_SKIP() << "no vector path on this processor";
    setImageSize(256, 256);
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.what);
        renderMode = m.mode;
        jitter = m.jitter;
        const auto plain = render(kern::VectorPath::None, false);
        EXPECT_EQ(render(kern::supportedVectorPath(), true), plain);
    }
}

// The vector paths read bytes without a division; the result must be the
// sampler's b / 255 for every byte.
TEST(ByteToUnit, DivisionFreeFormIsExactForEveryByte) {
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(kern::unitFromByte(static_cast<float>(b)), kern::kByteToUnit.v[b]) << b;
}

}  // namespace
