// Whole frames through the CPU backend's launch.
#include <cstring>
#include <functional>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "kernel/render_cpu.h"
#include "render/call_frame.h"
#include "render/scene.h"
#include "render/upload.h"
#include "render/view_matrix.h"
#include "render_fixture.h"
#include "sanitizer_skip.h"

namespace {

class Frame : public RenderStateTest {
  protected:
    void SetUp() override {
        RenderStateTest::SetUp();
        const float tf[8] = {0, 0, 0, 0, 1, 1, 1, 1};
        copy_ML_transfer_function(tf, 2);
        // A small volume with structure on every axis.
        const int dims[3] = {12, 10, 14};
        std::vector<unsigned char> bytes(12 * 10 * 14);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>((i * 37 + i / 14 * 11) % 256);
        copy_ML_volume(bytes.data(), dims);
        density = 0.3f;
        viewRotation = make_float3(20, -35, 10);
    }
    std::vector<uint32_t> render() {
        std::vector<uint32_t> pixels;
        EXPECT_EQ(renderToHost(pixels), gpu::Status::Success);
        return pixels;
    }
};

TEST_F(Frame, SwappingMinAndMaxLeavesTheImageUnchanged) {
    setImageSize(64, 48);
    const auto before = render();
    std::swap(box.min.x, box.max.x);
    std::swap(box.min.z, box.max.z);
    EXPECT_EQ(render(), before);
}

// The vector paths must give the scalar loop's frame bit for bit, with
// transfer tables held in registers (<= 8 or 16 entries) or read from memory.
TEST_F(Frame, VectorPathMatchesTheScalarLoop) {
    struct Case {
        const char* what;
        int entries;
        float offset, scale;
        unsigned int w, h;
        float3 rotation;
        bool clip;
    };
    const Case cases[] = {
        {"default table", 2, 0, 1, 64, 48, {20, -35, 10}, false},
        {"eight entries, odd width", 8, 0.1f, 1.3f, 61, 37, {-70, 15, 3}, false},
        {"long table, out-of-range lookups", 300, -0.4f, 2.5f, 50, 50, {5, 95, 0}, true},
        {"clipped, eye inside", 5, 0, 1, 40, 40, {0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> tf(4 * static_cast<size_t>(c.entries));
        for (size_t i = 0; i < tf.size(); ++i) tf[i] = static_cast<float>((i * 53) % 97) / 96.0f;
        copy_ML_transfer_function(tf.data(), c.entries);
        transferOffset = c.offset;
        transferScale = c.scale;
        viewRotation = c.rotation;
        if (c.clip) {
            const float cb[6] = {-0.3f, 0.8f, 0.9f, -0.6f, -1, 0.2f};
            copy_ML_clipping_box(cb);
        }
        if (c.rotation.x == 0) viewTranslation = make_float3(0.1f, 0, -0.2f);
        setImageSize(c.w, c.h);
        kern::setVectorPath(kern::VectorPath::None);
        const auto scalar = render();
        kern::setVectorPath(kern::VectorPath::Avx2);
        for (kern::Avx2Reads reads : {kern::Avx2Reads::Gathers, kern::Avx2Reads::Loads}) {
            kern::setAvx2Reads(reads);
            EXPECT_EQ(render(), scalar) << "avx2, reads " << static_cast<int>(reads);
        }
        kern::setAvx2Reads(kern::Avx2Reads::Auto);
        kern::setVectorPath(kern::VectorPath::Avx512);
        EXPECT_EQ(render(), scalar);
    }
}

TEST_F(Frame, ThreadCountDoesNotChangeTheImage) {
    setImageSize(80, 64);
    gpu::setCpuThreads(1);
    const auto one = render();
    gpu::setCpuThreads(3);
    EXPECT_EQ(render(), one);
}

// 500 x 300 runs 32 x 19 blocks; threads beyond the image store nothing.
TEST_F(Frame, ThreadsOutsideTheImageHaveNoEffect) {
    setImageSize(500, 300);
    EXPECT_EQ(gridSize.x, 32u);
    EXPECT_EQ(gridSize.y, 19u);
    EXPECT_EQ(gridSize.z, 1u);
    const size_t n = 500 * 300;
    std::vector<uint32_t> buffer(512 * 304, 0xdeadbeefu);
    buildViewMatrix(viewRotation, viewTranslation, invViewMatrix);
    ASSERT_EQ(renderFrame(buffer.data()), gpu::Status::Success);
    for (size_t i = n; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xdeadbeefu) << i;
    std::vector<uint32_t> pixels;
    ASSERT_EQ(renderToHost(pixels), gpu::Status::Success);
    EXPECT_EQ(std::memcmp(buffer.data(), pixels.data(), n * 4), 0);
}

TEST_F(Frame, BrightnessScalesTheBackgroundInsideTheBoxOutlineOnly) {
    setImageSize(64, 64);
    viewRotation = make_float3(0, 0, 0);
    const float clear[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // nothing but background
    copy_ML_transfer_function(clear, 2);
    brightness = 0.5f;
    const auto p = render();
    EXPECT_EQ(p[0], 0x00ffffffu);             // corner: misses the box
    EXPECT_EQ(p[32 * 64 + 32], 0x007f7f7fu);  // centre: hit, scaled
}

TEST_F(Frame, FilterSettingAtLaunchTimeApplies) {
    setImageSize(48, 48);
    const auto linear = render();
    tex.filterMode = gpu::FilterMode::Point;  // no rebinding
    const auto point = render();
    EXPECT_NE(point, linear);
    tex.filterMode = gpu::FilterMode::Linear;
    EXPECT_EQ(render(), linear);
}

// The start-up view of a cube-shaped volume at 512 x 512: about 31.1 million
// samples, 400 of them on the centre ray.
// The kernel is written for clamp addressing; both backends refuse any other
// mode on an axis the texture samples, and ignore the axes it does not.
TEST_F(Frame, AddressModesOtherThanClampAreRefusedOnSampledAxes) {
    setImageSize(16, 16);
    const auto expected = render();
    struct Case {
        gpu::TextureReference* texture;
        int axis;
        bool sampled;
    } cases[] = {{&tex, 0, true},
                 {&tex, 2, true},
                 {&transferTex, 0, true},
                 {&transferTex, 1, false},
                 {&transferTex, 2, false}};
    for (const Case& c : cases) {
        for (const gpu::AddressMode m :
             {gpu::AddressMode::Wrap, gpu::AddressMode::Mirror, gpu::AddressMode::Border}) {
            c.texture->addressMode[c.axis] = m;
            std::vector<uint32_t> pixels;
            const gpu::Status s = renderToHost(pixels);
            EXPECT_EQ(s, c.sampled ? gpu::Status::NotSupported : gpu::Status::Success)
                << "axis " << c.axis << " mode " << static_cast<int>(m);
            if (!c.sampled) {
                EXPECT_EQ(pixels, expected);
            }
            c.texture->addressMode[c.axis] = gpu::AddressMode::Clamp;
        }
    }
}

TEST_F(Frame, StartUpViewTakesTheExpectedSamples) {
    float m[12];
    buildViewMatrix(make_float3(0, 0, 0), make_float3(0, 0, -4), m);
    float3x4 view;
    std::memcpy(&view, m, sizeof view);
    const Box cube{{-1, -1, -1}, {1, 1, 1}, {1, 1, 1}};
    const RenderArgs a{.d_output = nullptr,
                       .imageW = 512,
                       .imageH = 512,
                       .density = 0.05f,
                       .brightness = 1,
                       .transferOffset = 0,
                       .transferScale = 1,
                       .bgcolor = bgcolor,
                       .viewAngel = viewAngel};
    const uint64_t total = kern::countSamples(512, 512, a, view, cube);
    EXPECT_GT(total, 31050000u);
    EXPECT_LT(total, 31150000u);
}

#ifdef __GLIBC__
// Memory held in mapped blocks: where glibc puts every large buffer.
size_t mappedBytes() { return mallinfo2().hblkhd; }

// One large request does not hold its memory for good: the frame buffers
// and the transfer tables a frame builds give back what is far above the
// present need once frames are small again.
TEST_F(Frame, ALargeFrameOrTransferFunctionGivesItsMemoryBack) {
    SKIP_UNDER_ASAN();
    viewTranslation = make_float3(100, 0, -4);  // every ray misses the box: quick frames
    const float small[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    std::vector<float> large(4 * 1000000, 0.5f);
    struct Case {
        const char* what;
        std::function<void()> request;
    };
    const Case cases[] = {
        {"a 1024 x 1024 frame", [] { setImageSize(1024, 1024); }},
        {"a transfer function of 10^6 entries",
         [&] { ASSERT_TRUE(copy_ML_transfer_function(large.data(), 1000000)); }},
    };
    std::vector<uint8_t> rgba;
    auto smallFrame = [&] {
        copy_ML_transfer_function(small, 2);
        setImageSize(8, 8);
        ASSERT_EQ(renderTopRowFirst(rgba), gpu::Status::Success);
    };
    for (const Case& c : cases) {
        smallFrame();
        const size_t before = mappedBytes();
        c.request();
        ASSERT_EQ(renderTopRowFirst(rgba), gpu::Status::Success);
        EXPECT_GT(mappedBytes(), before + (8 << 20)) << c.what;
        smallFrame();
        EXPECT_LT(mappedBytes(), before + (1 << 20)) << c.what;
    }
}
#endif

TEST(NoDevice, EveryOperationFailsAndTheCountIsZero) {
    gpu::selectBackend(gpu::Backend::None);
    int count = 7;
    EXPECT_EQ(gpu::getDeviceCount(&count), gpu::Status::NoDevice);
    EXPECT_EQ(count, 0);
    gpu::Array* a = reinterpret_cast<gpu::Array*>(1);
    EXPECT_NE(gpu::mallocArray(
                  &a, gpu::createChannelDesc(8, 0, 0, 0, gpu::ChannelFormatKind::Unsigned), 4),
              gpu::Status::Success);
    EXPECT_EQ(a, nullptr);
    uint32_t pixel;
    RenderArgs args{.d_output = &pixel,
                    .imageW = 1,
                    .imageH = 1,
                    .density = 0,
                    .brightness = 1,
                    .transferOffset = 0,
                    .transferScale = 1,
                    .bgcolor = {},
                    .viewAngel = 0.4f};
    EXPECT_EQ(gpu::launchRender(dim3(1, 1, 1), dim3(16, 16, 1), args), gpu::Status::NoDevice);
    gpu::selectBackend(gpu::Backend::Cpu);
    EXPECT_EQ(gpu::activeBackend(), gpu::Backend::Cpu);
    EXPECT_EQ(gpu::getDeviceCount(&count), gpu::Status::Success);
    EXPECT_EQ(count, 1);
    gpu::DeviceProp prop;
    ASSERT_EQ(gpu::getDeviceProperties(&prop, 0), gpu::Status::Success);
    EXPECT_NE(std::strstr(prop.name, "CPU"), nullptr);
    EXPECT_GT(prop.totalGlobalMem, 0u);
}

}  // namespace

namespace {

class Bands : public Frame {
  protected:
    void SetUp() override {
        Frame::SetUp();
        setCallBandMs(0.0);  // a band of one block row each
    }
    void TearDown() override {
        setCallBandMs(100.0);
        Frame::TearDown();
    }
};

// A long frame for a call runs in bands; together they are the whole frame
// on every path of the kernel, and a stopped frame leaves nothing behind.
TEST_F(Bands, BandsMakeTheWholeFrame) {
    struct Case {
        const char* what;
        unsigned int w, h;
        bool linear;
        RenderMode mode;
    };
    const Case cases[] = {
        {"vector path, rows not a multiple of the band", 70, 300, true, RenderMode::Composite},
        {"nearest texels", 64, 260, false, RenderMode::MaximumIntensity},
        {"shaded", 33, 200, true, RenderMode::Shaded},
    };
    for (const Case& c : cases) {
        setLinearFiltering(c.linear);
        renderMode = c.mode;
        setImageSize(c.w, c.h);
        const auto whole = render();
        static int calls;
        calls = 0;
        std::vector<uint32_t> banded;
        bool stopped = true;
        ASSERT_EQ(renderToHost(
                      banded, [] { return ++calls > 0; }, &stopped),
                  gpu::Status::Success);
        EXPECT_FALSE(stopped);
        EXPECT_GT(calls, 0) << c.what;  // it did run in bands
        EXPECT_EQ(banded, whole) << c.what;
    }
}

TEST_F(Bands, ABandWritesItsRowsAndNoOthers) {
    setImageSize(40, 70);  // block rows 0 to 4, the last one partly outside
    const auto whole = render();
    void* d = nullptr;
    ASSERT_EQ(gpu::deviceMalloc(&d, 40 * 70 * 4), gpu::Status::Success);
    auto* out = static_cast<uint32_t*>(d);
    beginFrame(out);
    ASSERT_EQ(renderBand(out, 2, 3), gpu::Status::Success);
    ASSERT_EQ(renderBand(out, 4, 5), gpu::Status::Success);
    for (size_t y = 0; y < 70; ++y) {
        const bool inBand = (y >= 32 && y < 48) || y >= 64;
        for (size_t x = 0; x < 40; ++x)
            ASSERT_EQ(out[y * 40 + x], inBand ? whole[y * 40 + x] : 0u) << x << ", " << y;
    }
    gpu::deviceFree(d);
}

TEST_F(Bands, AStoppedFrameSaysSo) {
    setImageSize(64, 600);
    std::vector<uint32_t> pixels;
    bool stopped = false;
    ASSERT_EQ(renderToHost(
                  pixels, [] { return false; }, &stopped),
              gpu::Status::Success);
    EXPECT_TRUE(stopped);
}

}  // namespace

namespace {

// GetFrame[]'s frames: rendered once per state, never kept when stopped.
TEST_F(Bands, ACallFrameIsRenderedOncePerState) {
    setImageSize(40, 30);
    const std::vector<uint8_t>* frame = nullptr;
    unsigned int w = 0, h = 0;
    bool stopped = false;
    const unsigned long before = callFramesRendered();
    ASSERT_EQ(callFrame(
                  frame, w, h, [] { return true; }, &stopped),
              gpu::Status::Success);
    const std::vector<uint8_t> first = *frame;
    EXPECT_EQ(first.size(), 40u * 30 * 4);
    ASSERT_EQ(callFrame(
                  frame, w, h, [] { return true; }, &stopped),
              gpu::Status::Success);
    EXPECT_EQ(callFramesRendered(), before + 1);  // nothing changed: the kept frame
    EXPECT_EQ(*frame, first);

    density = 0.6f;
    ASSERT_EQ(callFrame(
                  frame, w, h, [] { return false; }, &stopped),
              gpu::Status::Success);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(callFramesRendered(), before + 1);
    ASSERT_EQ(callFrame(
                  frame, w, h, [] { return true; }, &stopped),
              gpu::Status::Success);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(callFramesRendered(), before + 2);
    EXPECT_NE(*frame, first);
    EXPECT_EQ(width, 40u);  // the image size is the window's again

    // The walk order alone, which may not change a byte, still makes a new frame.
    frontToBack = !frontToBack;
    ASSERT_EQ(callFrame(
                  frame, w, h, [] { return true; }, &stopped),
              gpu::Status::Success);
    EXPECT_EQ(callFramesRendered(), before + 3);
    frontToBack = !frontToBack;
}

}  // namespace
