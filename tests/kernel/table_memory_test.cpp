// What a volume's tables cost: with the bytes themselves never more than 2.5
// times the bytes, flat volumes (whose brick grid is mostly padding)
// included, while ordinary volumes keep both the strips and the bricks.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/launch_tables.h"
#include "kernel/volume_strips.h"
#include "launch_fixture.h"

namespace {

TEST(VolumeTables, NeverTakeTheVolumeBeyondTwoAndAHalfTimesItsBytes) {
    if (kern::supportedVectorPath() == kern::VectorPath::None)
        GTEST_SKIP() << "no vector path on this processor: no tables are built";
    struct Case {
        int nx, ny, nz;
        bool bricks;  // whether empty-space skipping keeps its tables
    };
    const Case cases[] = {
        {516, 516, 1, false},  // bricks alone would take 0.74 times the bytes
        {1028, 1028, 2, false}, {260, 516, 5, false},
        {256, 256, 256, true},  {181, 217, 181, true},
        {512, 512, 300, true},  {132, 132, 1000, true},  // the dearest deep grid: 0.19 times
    };
    const std::vector<float4> table = {{0, 0, 0, 0}, {1, 1, 1, 1}};
    uint64_t generation = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny << " x " << c.nz);
        const size_t bytes = static_cast<size_t>(c.nx) * c.ny * c.nz;
        // Zeros around one bright texel: empty bricks and one that is not.
        std::vector<uint8_t> volume(bytes, 0);
        volume[bytes / 2] = 255;
        std::vector<uint32_t> pixels;
        const kern::CpuLaunch l = kerneltest::startUpLaunch(volume.data(), c.nx, c.ny, c.nz, table,
                                                            pixels, 16, 16, ++generation);
        kern::renderCpu(l);
        kern::StripShape shape;
        const size_t strips = kern::volumeStripsSize(c.nx, c.ny, c.nz, shape);
        ASSERT_GT(strips, 0u);
        const size_t kept = kern::volumeTableBytes();
        EXPECT_EQ(kept > strips, c.bricks)
            << kept << " bytes of tables, " << strips << " of strips";
        EXPECT_LE(static_cast<double>(bytes + kept), 2.5 * static_cast<double>(bytes))
            << kept << " bytes of tables";
    }
    kern::releaseVolumeTables();
    EXPECT_EQ(kern::volumeTableBytes(), 0u);
}

}  // namespace
