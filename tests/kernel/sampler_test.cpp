// The software texture sampler against the texture rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/texture_sampler.h"

namespace {

using kern::TransferSampler;
using kern::VolumeSampler;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

void expectEntry(float4 got, float4 want) {
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
    EXPECT_EQ(got.w, want.w);
}

TEST(TransferSampling, DefaultTransferFunctionIsLinearBetweenTheCentres) {
    const float4 table[2] = {{0, 0, 0, 0}, {1, 1, 1, 1}};
    const TransferSampler tf{table, 2, 2.0f};
    struct Case {
        float k;
        float expected;
    };
    const Case cases[] = {{-3.0f, 0.0f}, {0.0f, 0.0f}, {0.25f, 0.0f}, {0.375f, 0.25f}, {0.5f, 0.5f},
                          {0.75f, 1.0f}, {1.0f, 1.0f}, {7.0f, 1.0f},  {kNaN, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        const float4 e = tf.linear(c.k);
        EXPECT_EQ(e.x, c.expected);
        EXPECT_EQ(e.w, c.expected);
    }
}

// Below the first centre and above the last the edge entries come back
// exactly, not as (1 - f) T + f T.
TEST(TransferSampling, EdgeEntriesAreReturnedExactly) {
    const float4 table[3] = {
        {0.1f, 0.7f, 0.3f, 0.9f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.3f, 0.11f, 0.77f, 0.13f}};
    const TransferSampler tf{table, 3, 3.0f};
    for (float k : {-1.0f, 0.0f, 0.07f, 0.1f, 1.0f / 6.0f}) expectEntry(tf.linear(k), table[0]);
    for (float k : {5.0f / 6.0f, 0.9f, 0.99f, 1.0f, 2.0f}) expectEntry(tf.linear(k), table[2]);
    expectEntry(tf.linear(0.5f), table[1]);
    const TransferSampler one{table, 1, 1.0f};
    for (float k : {-1.0f, 0.3f, 0.5f, 1.2f}) expectEntry(one.linear(k), table[0]);
}

TEST(TransferSampling, PointFilteringTakesTheTexelUnderTheCoordinate) {
    const float4 table[4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
    const TransferSampler tf{table, 4, 4.0f};
    struct Case {
        float k;
        float texel;
    };
    const Case cases[] = {{-0.5f, 0}, {0.0f, 0}, {0.24f, 0}, {0.25f, 1}, {0.3f, 1},
                          {0.99f, 3}, {1.0f, 3}, {1.5f, 3},  {kNaN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        EXPECT_EQ(tf.point(c.k).x, c.texel);
    }
}

// 2 x 2 x 2 bytes, x fastest.
const uint8_t kCube[8] = {0, 255, 10, 20, 30, 40, 50, 60};

TEST(VolumeSampling, BytesAreUnitValuesBlendedTrilinearly) {
    const VolumeSampler v{kCube, 2, 2, 2, 2.0f, 2.0f, 2.0f};
    // Texel centres give the byte / 255 exactly.
    EXPECT_EQ(v.linear(0.25f, 0.25f, 0.25f), 0.0f / 255.0f);
    EXPECT_EQ(v.linear(0.75f, 0.25f, 0.25f), 255.0f / 255.0f);
    EXPECT_EQ(v.linear(0.25f, 0.75f, 0.75f), 50.0f / 255.0f);
    // Halfway between 0 and 255 along x.
    EXPECT_EQ(v.linear(0.5f, 0.25f, 0.25f), 0.5f);
    // The centre of the cube: the mean of all eight values.
    float mean = 0;
    for (uint8_t b : kCube) mean += static_cast<float>(b) / 255.0f;
    EXPECT_NEAR(v.linear(0.5f, 0.5f, 0.5f), mean / 8.0f, 1e-6f);
    // Clamp addressing: outside the volume the edge voxels repeat.
    EXPECT_EQ(v.linear(-4.0f, 0.25f, 0.25f), 0.0f);
    EXPECT_EQ(v.linear(4.0f, -1.0f, -1.0f), 1.0f);
    EXPECT_EQ(v.linear(kNaN, kNaN, kNaN), 0.0f);
}

TEST(VolumeSampling, PointFilteringAndUnnormalizedCoordinates) {
    const VolumeSampler normalized{kCube, 2, 2, 2, 2.0f, 2.0f, 2.0f};
    EXPECT_EQ(normalized.point(0.6f, 0.1f, 0.1f), 1.0f);
    EXPECT_EQ(normalized.point(0.4f, 0.9f, 0.9f), 50.0f / 255.0f);
    EXPECT_EQ(normalized.point(2.0f, 2.0f, 2.0f), 60.0f / 255.0f);
    // Unnormalized: coordinates count texels, centres at i + 0.5.
    const VolumeSampler texels{kCube, 2, 2, 2, 1.0f, 1.0f, 1.0f};
    EXPECT_EQ(texels.point(1.2f, 0.0f, 0.0f), 1.0f);
    EXPECT_EQ(texels.linear(1.5f, 0.5f, 0.5f), 1.0f);
    EXPECT_EQ(texels.linear(1.0f, 0.5f, 0.5f), 0.5f);
}

}  // namespace
