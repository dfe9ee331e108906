// A steady frame (same volume, table, size and mode as the one before)
// allocates nothing, on every path and in every mode; and a new volume generation is seen. Counted
// by replacing the global operator new in this executable, which links the kernel library alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "fixed_scenes.h"
#include "launch_fixture.h"

namespace {

// Only allocations made while this is set are counted, so setup and gtest's own allocations
// outside the window are ignored.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

// A zero-byte request is made as one byte, so an empty new still gets a distinct non-null pointer.
// Failure throws as operator new must.
void* counted(size_t bytes) {
    if (g_counting) ++g_allocations;
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
}

// aligned_alloc wants a size that is a multiple of the alignment, so bytes are rounded up: 100
// bytes at 64 become 128.
void* countedAligned(size_t bytes, std::align_val_t align) {
    if (g_counting) ++g_allocations;
    const size_t a = static_cast<size_t>(align);
    if (void* p = std::aligned_alloc(a, (bytes + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every plain and aligned form of new in this executable goes through the counters.
void* operator new(size_t bytes) { return counted(bytes); }
void* operator new[](size_t bytes) { return counted(bytes); }
void* operator new(size_t bytes, std::align_val_t a) { return countedAligned(bytes, a); }
void* operator new[](size_t bytes, std::align_val_t a) { return countedAligned(bytes, a); }
// Both malloc and aligned_alloc memory are released with free, so every delete form, sized or
// aligned, can share it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using kerneltest::startUpLaunch;

// Bright structure in empty space: empty, full and mixed bricks.
std::vector<uint8_t> ball(int n) { return kerneltest::structuredBall(n, 0.3f, 80); }

class SteadyFrame : public ::testing::Test {
  protected:
    // Puts the path and both layout switches back to the settings the other tests expect, even
    // when a test fails midway.
    void TearDown() override {
        kern::setVectorPath(kern::VectorPath::Avx512);
        kern::setEmptySpaceSkipping(true);
        kern::setStripLayout(true);
    }
};

// Up to 3 paths x 2 x 2 x 2 x 3 modes = 72 combinations, each checked on its second identical
// frame.
TEST_F(SteadyFrame, AllocatesNothingOnAnyPath) {
    const int n = 40;
    const auto volume = ball(n);
    const std::vector<float4> table = {{0, 0, 0, 0}, {1, 1, 1, 1}};
    std::vector<uint32_t> pixels;
    kern::CpuLaunch l = startUpLaunch(volume.data(), n, n, n, table, pixels, 64, 48, 1);
    for (kern::VectorPath path : kerneltest::runnablePaths())
        for (bool skipping : {true, false})
            for (bool strips : {true, false})
                for (bool linear : {true, false})
                    for (RenderMode mode : {RenderMode::Composite, RenderMode::MaximumIntensity,
                                            RenderMode::Shaded}) {
                        SCOPED_TRACE(testing::Message()
                                     << "path " << static_cast<int>(path) << " skipping "
                                     << skipping << " strips " << strips << " linear " << linear
                                     << " mode " << static_cast<int>(mode));
                        kern::setVectorPath(path);
                        kern::setEmptySpaceSkipping(skipping);
                        kern::setStripLayout(strips);
                        l.volumeLinear = linear;
                        l.args.mode = mode;
                        kern::renderCpu(l);  // may build tables
                        // Reset after the warm-up frame, so only the steady frame's allocations
                        // are seen.
                        g_allocations = 0;
                        g_counting = true;
                        kern::renderCpu(l);
                        g_counting = false;
                        EXPECT_EQ(g_allocations, 0);
                    }
}

// New bytes under a new generation: the vector paths' tables follow, and
// their frame stays the plain loop's.
TEST_F(SteadyFrame, NewVolumeGenerationRebuildsTheTables) {
    const int n = 40;
    auto volume = ball(n);
    const std::vector<float4> table = {{0, 0, 0, 0}, {1, 1, 1, 1}};
    std::vector<uint32_t> pixels;
    kern::CpuLaunch l = startUpLaunch(volume.data(), n, n, n, table, pixels, 64, 48, 1);
    // The first frame on the best vector path builds its tables from the ball's bytes.
    kern::setVectorPath(kern::supportedVectorPath());
    kern::renderCpu(l);
    const auto first = pixels;
    std::fill(volume.begin(), volume.end(), uint8_t{200});
    // The same pointer now holds new bytes; the bumped generation is the only sign of the change
    // the launch carries.
    l.volumeGeneration = 2;
    std::vector<uint32_t> plain(pixels.size());
    // A copy with the same volume, table and generation, writing to its own buffer, so the plain
    // loop's frame can be compared with the vector one.
    kern::CpuLaunch p = l;
    p.args.d_output = plain.data();
    kern::setVectorPath(kern::VectorPath::None);
    kern::renderCpu(p);
    kern::setVectorPath(kern::supportedVectorPath());
    kern::renderCpu(l);
    // The new bytes must change the picture, or the equality below would not show that the tables
    // were rebuilt.
    EXPECT_NE(plain, first);
    EXPECT_EQ(pixels, plain);
}

}  // namespace
