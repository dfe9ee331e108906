// The largest dimension an upload accepts, 2^31 - 1 texels on one axis, on
// every path: sizes are counted without overflow, and the clamp to the last
// texel stays inside the volume where n - 1 is no longer a float.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>

#include "kernel/brick_grid.h"
#include "kernel/empty_space.h"
#include "launch_fixture.h"

namespace {

constexpr int kLongest = 2147483647;

// kLongest bytes (and padding) of zero pages that cost no memory, the last
// 16 MiB of them 255, so that the rays' last samples read something.
class HugeVolume : public ::testing::Test {
  protected:
    void SetUp() override {
        bytes_ = (size_t{kLongest} + 64 + 4095) / 4096 * 4096;
        void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        data_ = static_cast<uint8_t*>(p);
        const size_t tail = size_t{16} << 20;
        std::memset(data_ + kLongest - tail, 255, tail);
    }
    void TearDown() override {
        if (data_) munmap(data_, bytes_);
        kern::setVectorPath(kern::VectorPath::Avx512);
        kern::setEmptySpaceSkipping(true);
        kern::releaseVolumeTables();
    }
    uint8_t* data_ = nullptr;
    size_t bytes_ = 0;
};

TEST_F(HugeVolume, EveryPathRendersTheLongestAxis) {
    struct Axis {
        const char* what;
        int nx, ny, nz;
        float3x4 view;  // looking along the long axis
    };
    const Axis axes[] = {{"x", kLongest, 1, 1, kerneltest::kAlongX},
                         {"y", 1, kLongest, 1, kerneltest::kAlongY},
                         {"z", 1, 1, kLongest, kerneltest::kAlongZ}};
    const std::vector<float4> table = {{0, 0, 0, 0}, {1, 1, 1, 1}};
    uint64_t generation = 0;
    for (const Axis& a : axes) {
        SCOPED_TRACE(a.what);
        std::vector<uint32_t> pixels;
        kern::CpuLaunch l =
            kerneltest::startUpLaunch(data_, a.nx, a.ny, a.nz, table, pixels, 16, 16, ++generation);
        l.invViewMatrix = a.view;
        // A box past both ends of the long axis: samples there clamp to its
        // first and last texels.
        float* lo = a.nx > 1 ? &l.box.min.x : a.ny > 1 ? &l.box.min.y : &l.box.min.z;
        float* hi = a.nx > 1 ? &l.box.max.x : a.ny > 1 ? &l.box.max.y : &l.box.max.z;
        *lo = -1.5f;
        *hi = 1.5f;
        std::vector<uint32_t> plain;
        for (bool linear : {true, false}) {
            l.volumeLinear = linear;
            for (kern::VectorPath path : kerneltest::runnablePaths())
                for (bool skipping : {true, false}) {
                    SCOPED_TRACE(testing::Message()
                                 << "path " << static_cast<int>(path) << " skipping " << skipping
                                 << " linear " << linear);
                    kern::setVectorPath(path);
                    kern::setEmptySpaceSkipping(skipping);
                    kern::renderCpu(l);
                    if (path == kern::VectorPath::None && skipping) {
                        plain = pixels;
                        // The centre ray runs along the axis and meets the 255s.
                        EXPECT_NE(pixels[8 * 16 + 8], 0x00ffffffu);
                        EXPECT_EQ(pixels[0], 0x00ffffffu);
                    }
                    EXPECT_EQ(pixels, plain);
                }
        }
    }
}

// A transfer function whose last index is no float: n - 1 = 2^24 + 255
// rounds up to n, so the clamp takes the float below, n - 2. The table ends
// where a page that cannot be read begins.
TEST(HugeTable, LookupsPastTheEndReadTheLastEntry) {
    const int n = (1 << 24) + 256;
    const size_t bytes = size_t{n} * sizeof(float4);  // a whole number of pages
    void* p = mmap(nullptr, bytes + 4096, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(p) + bytes, 4096, PROT_NONE), 0);
    float4* table = static_cast<float4*>(p);
    table[n - 2] = table[n - 1] = make_float4(1, 2, 3, 4);
    const kern::TransferSampler t{table, n, static_cast<float>(n)};
    for (float k : {1.0f, 2.0f, 1e30f}) {
        EXPECT_EQ(t.linear(k).w, 4.0f) << k;
        EXPECT_EQ(t.point(k).w, 4.0f) << k;
    }
    munmap(p, bytes + 4096);
}

// 65536 x 32767 x 1 texels: the strip layout takes 2.7 GB (1.27 times the
// bytes), so the offsets of its last strips pass 2^31 (they are read as
// unsigned). Only the last 256 rows hold something, and the layout's chunks
// of zeros are never written, so it costs little memory (skipping is off:
// its brick ranges would take 256 MB). The eye close to the slab, over the
// rows of 255 near the last strips: every path against the plain loop.
TEST_F(HugeVolume, StripOffsetsPastTwoGigabytes) {
    const int nx = 65536, ny = 32767;
    kern::setEmptySpaceSkipping(false);
    const std::vector<float4> table = {{0, 0, 0, 0}, {1, 1, 1, 1}};
    std::vector<uint32_t> pixels;
    kern::CpuLaunch l = kerneltest::startUpLaunch(data_, nx, ny, 1, table, pixels, 16, 16, 1);
    l.invViewMatrix = {{{1, 0, 0, 0.9f}, {0, 1, 0, 0.496f}, {0, 0, 1, 0.02f}}};
    std::vector<uint32_t> plain;
    for (kern::VectorPath path : kerneltest::runnablePaths()) {
        SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path));
        kern::setVectorPath(path);
        kern::renderCpu(l);
        if (path == kern::VectorPath::None) {
            plain = pixels;
            EXPECT_NE(pixels[8 * 16 + 8], 0x00ffffffu);  // the rows of 255
        }
        EXPECT_EQ(pixels, plain);
    }
}

// Brick counts of the largest dimensions, and of a grid beyond any memory.
TEST(BrickGrid, CountsTheLargestDimensionsWithoutOverflow) {
    struct Case {
        int nx, ny, nz;
        int bx, by, bz;
        size_t count;
    };
    const size_t most = size_t{1} << 29;  // 2^31 - 1 texels: 2^29 bricks of 4
    const Case cases[] = {
        {kLongest, 1, 1, 1 << 29, 1, 1, most},
        {1, kLongest, 1, 1, 1 << 29, 1, most},
        {1, 1, kLongest, 1, 1, 1 << 29, most},
        {5, 9, 2147483645, 2, 3, 1 << 29, most << 3},
        {kLongest, kLongest, kLongest, 1 << 29, 1 << 29, 1 << 29, ~size_t{0}},
    };
    for (const Case& c : cases) {
        const kern::BrickGrid g = kern::brickGrid(c.nx, c.ny, c.nz, kern::kBrickShift);
        EXPECT_EQ(g.bx, c.bx);
        EXPECT_EQ(g.by, c.by);
        EXPECT_EQ(g.bz, c.bz);
        EXPECT_EQ(g.count, c.count) << c.nx << " " << c.ny << " " << c.nz;
    }
}

}  // namespace
