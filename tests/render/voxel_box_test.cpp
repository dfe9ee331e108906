// The box of a volume with voxel spacing.
#include "render/voxel_box.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/upload.h"
#include "render_fixture.h"

namespace {

class VoxelBox : public RenderStateTest {};

// Unit spacing gives exactly the box the upload sets from the dimensions.
TEST_F(VoxelBox, UnitSpacingIsThePlainBoxBitForBit) {
    const float unit[3] = {1, 1, 1};
    const int cases[][3] = {{181, 217, 181}, {7, 3, 1000}, {1, 1, 1}, {64, 128, 256}, {3, 5, 7}};
    for (const auto& dims : cases) {
        std::vector<unsigned char> bytes(static_cast<size_t>(dims[0]) * dims[1] * dims[2]);
        ASSERT_TRUE(copy_ML_volume(bytes.data(), dims));
        const std::optional<Box> b = boxForSpacing(dims, unit);
        ASSERT_TRUE(b);
        EXPECT_EQ(std::memcmp(&*b, &box, sizeof box), 0)
            << dims[0] << "x" << dims[1] << "x" << dims[2];
    }
}

// A CT of 120 slices 1.5 apart, 512 x 512 pixels of 0.96: x and y fill the
// box, z is 180 / 491.52 of it instead of 120 / 512.
TEST_F(VoxelBox, SpacingStretchesTheBoxPerIndex) {
    const int dims[3] = {120, 512, 512};
    const float spacing[3] = {1.5f, 0.96f, 0.96f};
    const std::optional<Box> b = boxForSpacing(dims, spacing);
    ASSERT_TRUE(b);
    const float ez = 120.0f * 1.5f, exy = 512.0f * 0.96f;
    expectFloat3(b->max, 1, 1, ez / exy);
    expectFloat3(b->min, -1, -1, -ez / exy);
    expectFloat3(b->scale, 1, 1, exy / ez);

    // The first spacing belongs to the first index (z), the last to x.
    const int cube[3] = {10, 10, 10};
    const float wide[3] = {1, 1, 4};
    const std::optional<Box> w = boxForSpacing(cube, wide);
    ASSERT_TRUE(w);
    expectFloat3(w->max, 1, 0.25f, 0.25f);
}

TEST_F(VoxelBox, ImpossibleSpacingsGiveNoBox) {
    const int dims[3] = {2, 3, 2147483647};
    const float cases[][3] = {{1, 1, 0},        {1, -1, 1},          {NAN, 1, 1},
                              {1, 1, INFINITY}, {1, 1, FLT_MAX},        // d s overflows
                              {1, 1e-45f, 1},   {FLT_MAX, 1, 1e-30f}};  // m / e overflows
    for (const auto& s : cases) {
        EXPECT_FALSE(boxForSpacing(dims, s)) << s[0] << "," << s[1] << "," << s[2];
    }
    const int zero[3] = {0, 1, 1};
    const float unit[3] = {1, 1, 1};
    EXPECT_FALSE(boxForSpacing(zero, unit));
}

}  // namespace
