// Which bricks and byte ranges empty-space skipping may leave out.
#include "kernel/empty_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "launch_fixture.h"

namespace {

using kern::TransferSampler;

std::vector<float4> table(std::initializer_list<float4> e) { return std::vector<float4>(e); }

TransferSampler sampler(const std::vector<float4>& t) {
    return TransferSampler{t.data(), static_cast<int>(t.size()), static_cast<float>(t.size())};
}

TEST(BrickRanges, CoverEveryTexelASampleInTheBrickCanRead) {
    const int nx = 19, ny = 10, nz = 9;  // not multiples of the brick side
    std::vector<uint8_t> v(static_cast<size_t>(nx) * ny * nz);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>((i * 7919u) % 251u);
    const kern::VolumeSampler s{v.data(), nx, ny, nz, 1, 1, 1};
    kern::BrickRanges r;
    ASSERT_TRUE(kern::buildBrickRanges(s, r));
    const kern::BrickGrid& g = r.grid;
    const int B = 1 << kern::kBrickShift;
    for (int bz = 0; bz * B < nz; ++bz)
        for (int by = 0; by * B < ny; ++by)
            for (int bx = 0; bx * B < nx; ++bx) {
                uint8_t lo = 255, hi = 0;
                for (int z = bz * B; z <= std::min(bz * B + B, nz - 1); ++z)
                    for (int y = by * B; y <= std::min(by * B + B, ny - 1); ++y)
                        for (int x = bx * B; x <= std::min(bx * B + B, nx - 1); ++x) {
                            const uint8_t b = v[(static_cast<size_t>(z) * ny + y) * nx + x];
                            lo = std::min(lo, b);
                            hi = std::max(hi, b);
                        }
                const size_t i = kern::brickIndex<size_t>(bx, by, bz, g.shiftY, g.shiftZ);
                EXPECT_EQ(r.lo[i], lo) << bx << " " << by << " " << bz;
                EXPECT_EQ(r.hi[i], hi) << bx << " " << by << " " << bz;
            }
}

// Each empty brick's radius: the Chebyshev distance to the nearest brick
// that is not empty (capped), so that every brick nearer is empty.
TEST(EmptyBricks, RadiusIsTheDistanceToTheNearestBrickThatIsNotEmpty) {
    const int nx = 37, ny = 21, nz = 29;
    std::vector<uint8_t> v(static_cast<size_t>(nx) * ny * nz, 0);
    const int blobs[][3] = {{3, 3, 3}, {30, 15, 20}, {18, 2, 27}};
    for (const auto& b : blobs) v[(static_cast<size_t>(b[2]) * ny + b[1]) * nx + b[0]] = 200;
    const kern::VolumeSampler s{v.data(), nx, ny, nz, 1, 1, 1};
    kern::BrickRanges r;
    ASSERT_TRUE(kern::buildBrickRanges(s, r));
    const kern::BrickGrid& g = r.grid;
    const auto two = table({{0, 0, 0, 0}, {1, 1, 1, 1}});
    int maxHi[256];
    kern::EntryCounts counts;
    kern::emptyByteRanges(sampler(two), 0, 1, counts, maxHi);
    std::vector<uint8_t> map;
    const size_t empty = kern::markEmptyBricks(r, maxHi, map);
    auto index = [&](int x, int y, int z) {
        return kern::brickIndex<size_t>(x, y, z, g.shiftY, g.shiftZ);
    };
    size_t full = 0;
    for (int z = 0; z < g.bz; ++z)
        for (int y = 0; y < g.by; ++y)
            for (int x = 0; x < g.bx; ++x) full += r.hi[index(x, y, z)] > 63;
    EXPECT_EQ(empty, static_cast<size_t>(g.bx) * g.by * g.bz - full);
    for (int z = 0; z < g.bz; ++z)
        for (int y = 0; y < g.by; ++y)
            for (int x = 0; x < g.bx; ++x) {
                int d = kern::kMaxEmptyRadius;
                for (int qz = 0; qz < g.bz; ++qz)
                    for (int qy = 0; qy < g.by; ++qy)
                        for (int qx = 0; qx < g.bx; ++qx)
                            if (r.hi[index(qx, qy, qz)] > 63)
                                d = std::min(d, std::max({std::abs(qx - x), std::abs(qy - y),
                                                          std::abs(qz - z)}));
                ASSERT_EQ(map[index(x, y, z)], d) << x << " " << y << " " << z;
            }
}

struct RangeCase {
    const char* what;
    std::vector<float4> entries;
    float offset, scale;
    int byte, maxHi;  // expected maxHi[byte]
};

TEST(EmptyByteRanges, FollowTheLookupExactly) {
    const float inf = std::numeric_limits<float>::infinity();
    const auto two = table({{0, 0, 0, 0}, {1, 1, 1, 1}});
    std::vector<float4> ramp;
    for (int i = 0; i < 256; ++i)
        ramp.push_back(make_float4(i / 255.f, i / 255.f, i / 255.f, i / 255.f));
    const RangeCase cases[] = {
        // Lookups at 0.25 and below read entry 0 alone: 63 / 255 is below, 64 / 255 above.
        {"two entries", two, 0, 1, 0, 63},
        {"two entries, above the zero", two, 0, 1, 64, 63},
        {"two entries, offset", two, 0.5f, 1, 0, 191},
        {"two entries, reversed", two, 1, -1, 255, 255},
        {"two entries, reversed, below", two, 1, -1, 0, -1},
        {"ramp: only value 0 reads entry 0 alone", ramp, 0, 1, 0, 0},
        {"ramp: 1 blends entries 0 and 1", ramp, 0, 1, 1, 0},
        {"zero scale reads entry 0 everywhere", two, 0.3f, 0, 0, 255},
        {"infinite lookups clamp to the last entry", table({{1, 1, 1, 1}, {0, 0, 0, 0}}), 0.1f,
         1e38f, 200, 255},
        {"an unbounded colour is not skipped",
         table({{1e35f, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}}), 0, 1, 0, -1},
        {"nor an infinite one next to it", table({{0, 0, 0, 0}, {0, inf, 0, 1}}), 0, 1, 0, -1},
        {"negative zero alpha is zero", table({{0, 0, 0, -0.0f}, {0, 0, 0, 0}, {1, 1, 1, 1}}), 0, 1,
         0, 127},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        int maxHi[256];
        kern::EntryCounts counts;
        kern::emptyByteRanges(sampler(c.entries), c.offset, c.scale, counts, maxHi);
        EXPECT_EQ(maxHi[c.byte], c.maxHi);
    }
}

// Against the sampler itself: every value a sample in a range said to be
// empty can take (both ends and a spread of blends between) reads alpha 0.
TEST(EmptyByteRanges, EveryValueInAnEmptyRangeReadsAlphaZero) {
    std::vector<float4> gaps;
    for (int i = 0; i < 37; ++i)
        gaps.push_back(
            make_float4(1, 0.5f, 0.25f, (i % 5 == 0 || (i > 10 && i < 17)) ? 0.0f : 0.3f));
    const struct {
        float offset, scale;
    } params[] = {{0, 1}, {0.2f, 3.7f}, {0.9f, -1.3f}, {-0.05f, 0.5f}};
    const float* u = kern::kByteToUnit.v;
    for (const auto& p : params) {
        int maxHi[256];
        const TransferSampler s = sampler(gaps);
        kern::EntryCounts counts;
        kern::emptyByteRanges(s, p.offset, p.scale, counts, maxHi);
        int emptyBytes = 0;
        for (int b = 0; b < 256; ++b) {
            if (maxHi[b] < b) continue;
            ++emptyBytes;
            for (int k = 0; k <= 64; ++k) {
                const float f = k / 64.0f;
                const float sigma = (1.0f - f) * u[b] + f * u[maxHi[b]];
                ASSERT_EQ(s.linear((sigma - p.offset) * p.scale).w, 0.0f)
                    << "offset " << p.offset << " scale " << p.scale << " bytes " << b << ".."
                    << maxHi[b];
            }
        }
        EXPECT_GT(emptyBytes, 0) << "offset " << p.offset << " scale " << p.scale;
    }
}

TEST(SkippingApplies, OnlyWithFiniteParametersAndALinearTable) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const RenderArgs ok = kerneltest::startUpArgs(nullptr, 1, 1);
    EXPECT_TRUE(kern::skippingApplies(ok, true));
    EXPECT_FALSE(kern::skippingApplies(ok, false));
    RenderArgs a = ok;
    a.density = inf;  // inf * 0 is NaN
    EXPECT_FALSE(kern::skippingApplies(a, true));
    a = ok;
    a.transferOffset = nan;
    EXPECT_FALSE(kern::skippingApplies(a, true));
    a = ok;
    a.transferScale = -inf;
    EXPECT_FALSE(kern::skippingApplies(a, true));
}

}  // namespace
