// The strip layout: which volumes get one, and that an 8-byte read at every
// texel holds the 2 x 2 texels of its cell in that slice.
#include "kernel/volume_strips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Bytes of the layout without padding, the cost against the volume, and the
// block height taken: 32 rows where that costs at most 1.3 times the bytes,
// else 64.
TEST(VolumeStrips, SizeFollowsTheShapeAndThinVolumesGetNone) {
    struct Case {
        int nx, ny, nz;
        uint32_t blockShift;
        size_t bytes;  // 0: no layout
    };
    const Case cases[] = {
        {4, 64, 1, 5, 5 * 66},                     // one strip, two blocks and their rows after
        {129, 64, 1, 6, 33 * 5 * 65},              // a last strip of one texel: 32 rows cost 1.32
        {64, 65, 3, 6, 16 * 5 * (65 + 2) * 3},     // a second block of one row
        {128, 100, 2, 5, 32 * 5 * (100 + 4) * 2},  // exactly 1.3 times
        {181, 217, 181, 6, size_t{46} * 5 * (217 + 4) * 181},    // the head MRI: 1.31 in 32 rows
        {512, 512, 512, 5, size_t{128} * 5 * (512 + 16) * 512},  // 1.29 times the bytes
        {3, 100, 100, 0, 0},                                     // 5 bytes a row for 3 texels
        {100, 1, 100, 0, 0},                                     // 2 rows a block for 1
        {100, 2, 100, 0, 0},                                     // 1.875 times
        {2000, 1000, 1800, 0, 0},                                // offsets past 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny << " x " << c.nz);
        kern::StripShape shape;
        const size_t size = kern::volumeStripsSize(c.nx, c.ny, c.nz, shape);
        EXPECT_EQ(size, c.bytes ? c.bytes + kern::kStripPadding : 0);
        if (!c.bytes) continue;
        EXPECT_EQ(shape.blockShift, c.blockShift);
        EXPECT_EQ(shape.rowMask, (1u << c.blockShift) - 1);
        EXPECT_EQ(shape.chunk, ((1u << c.blockShift) + 1) * kern::kStripRow);
    }
    // A height asked for: 32 rows past the cap give none, 64 the layout.
    kern::StripShape shape;
    EXPECT_EQ(kern::volumeStripsSize(129, 64, 1, 5, shape), 0u);
    EXPECT_EQ(kern::volumeStripsSize(512, 512, 512, 6, shape),
              size_t{128} * 5 * (512 + 8) * 512 + kern::kStripPadding);
    EXPECT_EQ(shape.blockShift, 6u);
}

TEST(VolumeStrips, EveryReadHoldsItsCellsTexels) {
    struct Shape {
        int nx, ny, nz;
        uint32_t blockShift;  // the height the layout takes
    };
    // Blocks of 64 rows: last strips of 1, 2, 3 and 4 texels; last blocks of
    // 64, 1, 22 and 6 rows. Of 32 rows: last strips of 3 and 4 texels, last
    // blocks of 32, 1 and 4 rows.
    const Shape shapes[] = {{161, 192, 2, 6}, {130, 129, 2, 6}, {67, 150, 2, 6}, {20, 70, 3, 6},
                            {127, 64, 2, 5},  {256, 129, 2, 5}, {128, 100, 3, 5}};
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.nx << " x " << s.ny << " x " << s.nz);
        std::vector<uint8_t> v(static_cast<size_t>(s.nx) * s.ny * s.nz);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(1 + (i * 7919u) % 251u);
        v[v.size() / 2] = 0;  // a zero among the rest is still written
        const kern::VolumeSampler sampler{v.data(), s.nx, s.ny, s.nz, 1, 1, 1};
        kern::VolumeStrips strips;
        kern::buildVolumeStrips(sampler, strips);
        ASSERT_TRUE(strips.bytes);
        EXPECT_EQ(strips.shape.blockShift, s.blockShift);
        auto at = [&](int x, int y, int z) {
            return v[(static_cast<size_t>(z) * s.ny + std::min(y, s.ny - 1)) * s.nx +
                     std::min(x, s.nx - 1)];
        };
        for (int z = 0; z < s.nz; ++z)
            for (int y = 0; y < s.ny; ++y)
                for (int x = 0; x < s.nx; ++x) {
                    const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
                    const uint32_t chunk = kern::stripChunk(uy, strips.shape);
                    const size_t o =
                        kern::stripOffset(ux, uy, static_cast<uint32_t>(z), chunk, strips.shape);
                    ASSERT_LE(o + 8, strips.size);
                    uint8_t read[8];
                    std::memcpy(read, strips.bytes.get() + o, 8);
                    ASSERT_EQ(read[0], at(x, y, z)) << x << " " << y << " " << z;
                    ASSERT_EQ(read[1], at(x + 1, y, z)) << x << " " << y << " " << z;
                    // Past the last row the sampler's weight of row y + 1 is 0.
                    if (y + 1 == s.ny) continue;
                    ASSERT_EQ(read[5], at(x, y + 1, z)) << x << " " << y << " " << z;
                    ASSERT_EQ(read[6], at(x + 1, y + 1, z)) << x << " " << y << " " << z;
                }
    }
}

}  // namespace
