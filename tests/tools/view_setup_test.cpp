// Setting a scene up from files: a volume or table that cannot be stored is
// reported with its cause and leaves nothing uploaded.
#include "tools/view_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "fixture_files.h"
#include "platform/gpu/backend.h"
#include "platform/gpu/cpu/allocation_faults.h"
#include "render/render_state.h"

namespace {

class ViewSetupTest : public fixture::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Each test starts on the stock CPU backend, because the texture-limit test swaps in
        // changed operations.
        gpu::selectBackend(gpu::Backend::Cpu);
        // A count of 0 cancels any injected allocation failures left pending.
        gpu::cpu::failNextAllocations(0);
        options.volumePath = write(
            "v.npy", fixture::npyFile(fixture::npyDict("|u1", "(2, 3, 4)"), fixture::ramp(24)));
        // Three rows, so a successful load gives a transfer-function texture of width 3.
        const std::string table = "0 0 0 0\n1 0 0 0.5\n1 1 1 1\n";
        options.tfPath = write("tf.txt", fixture::Bytes(table.begin(), table.end()));
    }
    void TearDown() override {
        gpu::cpu::failNextAllocations(0);
        // Frees whatever a successful load uploaded, so the next test's null checks do not meet
        // leftovers.
        cvx::releaseScene();
        TempDirTest::TearDown();
    }

    // loadScene fails with exactly `message` and leaves nothing to draw.
    void expectFailure(const std::string& message) {
        std::string error;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(cvx::loadScene(options, error));
        // Nothing may be printed to stderr; the cause must be reported only through error.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(error, message);
        EXPECT_EQ(d_volumeArray, nullptr);
        EXPECT_EQ(d_transferFuncArray, nullptr);
    }

    cvx::ViewOptions options;
};

TEST_F(ViewSetupTest, AllocationThatFailsIsNamedWithWhatItWasFor) {
    const std::string expected[] = {
        "not enough device memory for the default transfer function",
        "not enough device memory for the volume " + options.volumePath + " (24 bytes)",
        "not enough device memory for the transfer function " + options.tfPath,
    };
    for (int skip = 0; skip < 3; ++skip) {
        SCOPED_TRACE(skip);
        // Fails one allocation after letting skip allocations succeed. The expected messages show
        // the order: the default table, then the volume, then the file's table.
        gpu::cpu::failNextAllocations(1, skip);
        expectFailure(expected[skip]);
        gpu::cpu::failNextAllocations(0);
    }
    std::string error;
    EXPECT_TRUE(cvx::loadScene(options, error)) << error;
    EXPECT_NE(d_volumeArray, nullptr);
    ASSERT_NE(d_transferFuncArray, nullptr);
    EXPECT_EQ(d_transferFuncArray->extent.width, 3u);
}

// Reports texture limits smaller than the 2 x 3 x 4 volume.
gpu::Status smallTextures(gpu::TextureLimits* l) {
    l->width1D = 16;
    // The extent is width, height and depth, and the message lists it in the volume's order, so 4,
    // 3, 1 reads 1 x 3 x 4.
    l->extent3D = l->extent3DAlt = gpu::makeExtent(4, 3, 1);
    return gpu::Status::Success;
}

TEST_F(ViewSetupTest, VolumeBeyondTheTextureLimitsIsReportedSo) {
    // Static, so the operations outlive the function call while they are active.
    static gpu::BackendOps small = gpu::cpuBackend;
    small.getTextureLimits = smallTextures;
    gpu::activateBackendOps(&small);
    expectFailure(options.volumePath +
                  ": a volume of 2 x 3 x 4 voxels is larger than the device's 3-D textures (at "
                  "most 1 x 3 x 4, or 1 x 3 x 4)");
    // Restores the stock CPU operations for the tests that follow.
    gpu::selectBackend(gpu::Backend::Cpu);
}

}  // namespace
