// Volume and transfer-function uploads, including the ones that must not
// store anything.
#include "render/upload.h"

#include <climits>
#include <cstring>
#include <numeric>
#include <string>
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

// On the CPU backend the bytes go straight into the array: the upload makes
// one allocation, the array (a staging buffer would be a third copy of the
// volume), so a failure set for the allocation after it is still pending.
TEST_F(Upload, CpuBackendCopiesStraightIntoTheArray) {
    const int dims[3] = {3, 5, 7};
    const auto bytes = ramp(3 * 5 * 7);
    gpu::cpu::failNextAllocations(1, 1);
    EXPECT_TRUE(copy_ML_volume(bytes.data(), dims));
    ASSERT_NE(d_volumeArray, nullptr);
    EXPECT_EQ(tex.array, d_volumeArray);
    EXPECT_EQ(std::memcmp(d_volumeArray->handle, bytes.data(), bytes.size()), 0);
    EXPECT_FALSE(copy_ML_volume(bytes.data(), dims));  // its array takes the pending failure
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

// A device whose textures are small: a volume within 8 x 8 x 8, or the long
// alternate shape 4 x 4 x 16 (width, height, depth); a table of 4 entries.
gpu::Status smallTextures(gpu::TextureLimits* l) {
    l->width1D = 4;
    l->extent3D = gpu::makeExtent(8, 8, 8);
    l->extent3DAlt = gpu::makeExtent(4, 4, 16);
    return gpu::Status::Success;
}

class UploadToSmallTextures : public Upload {
  protected:
    void SetUp() override {
        Upload::SetUp();
        static gpu::BackendOps small = gpu::cpuBackend;
        small.getTextureLimits = smallTextures;
        gpu::activateBackendOps(&small);
    }
};

TEST_F(UploadToSmallTextures, VolumeBeyondTheLimitsIsRefusedWithOneLineAndTheOldOneKept) {
    struct Case {
        int dims[3];  // first index outermost: the depth
        bool fits;
    };
    const Case cases[] = {{{8, 8, 8}, true},  {{16, 4, 4}, true}, {{9, 8, 8}, false},
                          {{8, 9, 8}, false}, {{8, 8, 9}, false}, {{16, 4, 5}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dims[0] << " x " << c.dims[1] << " x " << c.dims[2]);
        const int before[3] = {2, 2, 2};
        const auto small = ramp(8);
        ASSERT_TRUE(copy_ML_volume(small.data(), before));
        gpu::Array* const kept = d_volumeArray;
        const Box keptBox = box;

        const auto bytes = ramp(static_cast<size_t>(c.dims[0]) * c.dims[1] * c.dims[2]);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(copy_ML_volume(bytes.data(), c.dims), c.fits);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (c.fits) {
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_EQ(err, "Cirrovex: a volume of " + std::to_string(c.dims[0]) + " x " +
                           std::to_string(c.dims[1]) + " x " + std::to_string(c.dims[2]) +
                           " voxels is larger than the device's 3-D textures (at most 8 x 8 x 8, "
                           "or 16 x 4 x 4); not stored.\n");
        EXPECT_EQ(d_volumeArray, kept);
        EXPECT_EQ(tex.array, kept);
        EXPECT_EQ(std::memcmp(&box, &keptBox, sizeof box), 0);
    }
}

TEST_F(UploadToSmallTextures, LongTransferFunctionIsResampledByTheTextureRule) {
    // Entry i is (i, 2i, 0, 1): each of the 4 texel centres of the result,
    // (j + 0.5) / 4, falls halfway between entries 2j and 2j + 1 of the 8.
    std::vector<float> entries;
    for (int i = 0; i < 8; ++i) entries.insert(entries.end(), {float(i), 2.0f * i, 0.0f, 1.0f});
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(copy_ML_transfer_function(entries.data(), 8));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Cirrovex: a transfer function of 8 entries was resampled to 4, the device's 1-D "
              "texture limit.\n");
    ASSERT_NE(d_transferFuncArray, nullptr);
    ASSERT_EQ(d_transferFuncArray->extent.width, 4u);
    const float expected[16] = {0.5f, 1, 0, 1, 2.5f, 5, 0, 1, 4.5f, 9, 0, 1, 6.5f, 13, 0, 1};
    EXPECT_EQ(std::memcmp(d_transferFuncArray->handle, expected, sizeof expected), 0);

    // At the limit, stored as it is.
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(copy_ML_transfer_function(entries.data(), 4));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::memcmp(d_transferFuncArray->handle, entries.data(), 16 * sizeof(float)), 0);
}

}  // namespace
