// Volume and transfer-function uploads, including the ones that must not
// store anything.
#include "render/upload.h"

#include <climits>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/gpu/backend.h"  // to look at the stored arrays
#include "render_fixture.h"

namespace {

class Upload : public RenderStateTest {};

std::vector<unsigned char> ramp(size_t n) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 7 + 3);
    return v;
}

TEST_F(Upload, VolumeSetsExtentBoxAndLayout) {
    const int dims[3] = {64, 128, 256};
    const auto bytes = ramp(64 * 128 * 256);
    EXPECT_TRUE(copy_ML_volume(bytes.data(), dims));
    ASSERT_NE(d_volumeArray, nullptr);
    EXPECT_EQ(tex.array, d_volumeArray);
    EXPECT_EQ(d_volumeArray->extent.width, 256u);
    EXPECT_EQ(d_volumeArray->extent.height, 128u);
    EXPECT_EQ(d_volumeArray->extent.depth, 64u);
    expectFloat3(box.min, -1, -0.5f, -0.25f);
    expectFloat3(box.max, 1, 0.5f, 0.25f);
    expectFloat3(box.scale, 1, 2, 4);
    // Voxel (x, y, z) is input byte (z d1 + y) d2 + x: the bytes go over as they are.
    EXPECT_EQ(std::memcmp(d_volumeArray->handle, bytes.data(), bytes.size()), 0);
}

TEST_F(Upload, BoxOfCubesAndTies) {
    struct Case {
        int dims[3];
        float3 max;
    };
    const Case cases[] = {{{8, 8, 8}, {1, 1, 1}},
                          {{4, 8, 8}, {1, 1, 0.5f}},
                          {{8, 2, 8}, {1, 0.25f, 1}},
                          {{8, 8, 2}, {0.25f, 1, 1}}};
    for (const Case& c : cases) {
        const auto bytes = ramp(static_cast<size_t>(c.dims[0]) * c.dims[1] * c.dims[2]);
        copy_ML_volume(bytes.data(), c.dims);
        expectFloat3(box.max, c.max.x, c.max.y, c.max.z);
        expectFloat3(box.min, -c.max.x, -c.max.y, -c.max.z);
        expectFloat3(box.scale, 1 / c.max.x, 1 / c.max.y, 1 / c.max.z);
    }
}

TEST_F(Upload, BadDimensionsStoreNothingAndKeepThePreviousVolume) {
    const int good[3] = {4, 8, 16};
    const auto bytes = ramp(4 * 8 * 16);
    copy_ML_volume(bytes.data(), good);
    gpu::Array* const before = d_volumeArray;
    const Box boxBefore = box;
    const int bad[][3] = {{0, 8, 16},
                          {4, 0, 16},
                          {4, 8, 0},
                          {-1, 8, 16},
                          {4, -8, 16},
                          {INT_MIN, 1, 1},
                          {INT_MAX, INT_MAX, INT_MAX}};
    for (const auto& d : bad) {
        EXPECT_FALSE(copy_ML_volume(bytes.data(), d));
        EXPECT_EQ(d_volumeArray, before);
        EXPECT_EQ(tex.array, before);
        EXPECT_EQ(std::memcmp(&box, &boxBefore, sizeof(Box)), 0);
    }
}

TEST_F(Upload, ANewVolumeKeepsTheSpacingInForceAndIsRefusedWhenItsBoxOverflows) {
    voxelSpacing[0] = 4;  // slices four times as thick as they are wide
    const int slab[3] = {4, 16, 8};
    const auto bytes = ramp(4 * 16 * 8);
    ASSERT_TRUE(copy_ML_volume(bytes.data(), slab));
    expectFloat3(box.min, -0.5f, -1, -1);
    expectFloat3(box.scale, 2, 1, 1);
    EXPECT_EQ(volumeDims[0], 4);
    EXPECT_EQ(volumeDims[2], 8);

    gpu::Array* const before = d_volumeArray;
    const Box boxBefore = box;
    voxelSpacing[0] = 1e38f;  // 4 slices: an extent beyond the largest float
    EXPECT_FALSE(copy_ML_volume(bytes.data(), slab));
    EXPECT_EQ(d_volumeArray, before);
    EXPECT_EQ(std::memcmp(&box, &boxBefore, sizeof(Box)), 0);
}

TEST_F(Upload, FailedArrayAllocationLeavesNoHandle) {
    const int dims[3] = {2, 2, 2};
    const auto bytes = ramp(8);
    const int other[3] = {2, 2, 1};
    copy_ML_volume(bytes.data(), other);
    const Box boxBefore = box;
    gpu::cpu::failNextAllocations(1);
    EXPECT_FALSE(copy_ML_volume(bytes.data(), dims));
    EXPECT_EQ(d_volumeArray, nullptr);
    EXPECT_EQ(tex.array, nullptr);
    // The box is only ever that of a volume that was stored.
    EXPECT_EQ(std::memcmp(&box, &boxBefore, sizeof(Box)), 0);
    // A frame still renders (the volume reads as empty) and nothing is freed twice.
    std::vector<uint32_t> pixels;
    EXPECT_EQ(renderToHost(pixels), gpu::Status::Success);
    // A later volume arrives normally.
    EXPECT_TRUE(copy_ML_volume(bytes.data(), dims));
    EXPECT_NE(d_volumeArray, nullptr);
}

TEST_F(Upload, FailedStagingBufferStillDeliversTheVolume) {
    const int dims[3] = {3, 5, 7};
    const auto bytes = ramp(3 * 5 * 7);
    gpu::cpu::failNextAllocations(1, 1);  // the array succeeds, the staging buffer fails
    EXPECT_TRUE(copy_ML_volume(bytes.data(), dims));
    ASSERT_NE(d_volumeArray, nullptr);
    EXPECT_EQ(tex.array, d_volumeArray);
    EXPECT_EQ(std::memcmp(d_volumeArray->handle, bytes.data(), bytes.size()), 0);
}

TEST_F(Upload, HugeVolumeThatCannotBeAllocatedIsDropped) {
    // 2^60 bytes: the product fits, the memory does not.
    const int dims[3] = {1 << 20, 1 << 20, 1 << 20};
    const unsigned char byte = 1;
    EXPECT_FALSE(copy_ML_volume(&byte, dims));
    EXPECT_EQ(d_volumeArray, nullptr);
    EXPECT_EQ(tex.array, nullptr);
}

TEST_F(Upload, TransferFunctionIsStoredAsFloat4Entries) {
    const float entries[12] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f,
                               0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f};
    EXPECT_TRUE(copy_ML_transfer_function(entries, 3));
    ASSERT_NE(d_transferFuncArray, nullptr);
    EXPECT_EQ(transferTex.array, d_transferFuncArray);
    EXPECT_EQ(d_transferFuncArray->extent.width, 3u);
    EXPECT_EQ(d_transferFuncArray->extent.height, 1u);
    EXPECT_EQ(std::memcmp(d_transferFuncArray->handle, entries, sizeof entries), 0);

    // A failed allocation, or a count below one, stores nothing.
    gpu::cpu::failNextAllocations(1);
    EXPECT_FALSE(copy_ML_transfer_function(entries, 3));
    EXPECT_EQ(d_transferFuncArray, nullptr);
    EXPECT_EQ(transferTex.array, nullptr);
    copy_ML_transfer_function(entries, 1);
    gpu::Array* const one = d_transferFuncArray;
    ASSERT_NE(one, nullptr);
    EXPECT_FALSE(copy_ML_transfer_function(entries, 0));
    EXPECT_FALSE(copy_ML_transfer_function(entries, -5));
    EXPECT_EQ(d_transferFuncArray, one);
}

}  // namespace
