// A frame that fails: which failures lose the device, that the loss is
// said once, and that a frame rendered into memory on a backend whose
// launch or copy fails gives a failure (GetFrame[] then answers $Failed)
// rather than old or undefined bytes.
#include "render/frame_failure.h"

#include <vector>

#include "platform/gpu/backend.h"
#include "render/upload.h"
#include "render_fixture.h"

namespace {

using gpu::Status;

TEST(FrameFailure, OutcomeOfTheLaunchAndTheUnmap) {
    struct Case {
        Status launched, unmapped;
        FrameOutcome outcome;
    } cases[] = {
        {Status::Success, Status::Success, FrameOutcome::Drawn},
        {Status::InvalidValue, Status::Success, FrameOutcome::Skipped},
        {Status::Success, Status::InvalidResourceHandle, FrameOutcome::Skipped},
        {Status::LaunchFailure, Status::Success, FrameOutcome::Skipped},
        {Status::DeviceLost, Status::Success, FrameOutcome::DeviceLost},
        // The kernel's fault shows only when the buffer goes back to OpenGL.
        {Status::Success, Status::DeviceLost, FrameOutcome::DeviceLost},
        {Status::DeviceLost, Status::DeviceLost, FrameOutcome::DeviceLost},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameOutcome(c.launched, c.unmapped), c.outcome)
            << gpu::statusString(c.launched) << ", " << gpu::statusString(c.unmapped);
}

TEST(FrameFailure, ALostDeviceIsSaidOnceAndSaysHowToGoOn) {
    DeviceLostNotice notice;
    EXPECT_TRUE(firstDeviceLost(notice));
    EXPECT_FALSE(firstDeviceLost(notice));
    for (const char* text : {kDeviceLostLine, kDeviceLostTitle}) {
        EXPECT_NE(std::string(text).find("CIRROVEX_BACKEND=cpu"), std::string::npos) << text;
        EXPECT_NE(std::string(text).find("estart"), std::string::npos) << text;  // [Rr]estart
    }
}

// The CPU backend with its launch or its copy back failing as a lost GPU
// fails them: the launch at once, the copy when an asynchronous kernel
// faulted after a launch that went through.
Status lostLaunch(dim3, dim3, const RenderArgs&, unsigned int) { return Status::DeviceLost; }
Status lostCopy(void*, const void*, size_t, gpu::MemcpyKind) { return Status::DeviceLost; }

class LostDevice : public RenderStateTest {
  protected:
    void SetUp() override {
        RenderStateTest::SetUp();
        const float tf[8] = {0, 0, 0, 0, 1, 1, 1, 1};
        copy_ML_transfer_function(tf, 2);
        const std::vector<unsigned char> bytes(8 * 8 * 8, 200);
        const int dims[3] = {8, 8, 8};
        copy_ML_volume(bytes.data(), dims);
        setImageSize(16, 16);
    }
    void TearDown() override {
        gpu::activateBackendOps(&gpu::cpuBackend);
        RenderStateTest::TearDown();
    }
};

TEST_F(LostDevice, AFrameIntoMemoryFailsAndHandsBackNoBytes) {
    std::vector<uint8_t> rgba;
    ASSERT_EQ(renderTopRowFirst(rgba), Status::Success);
    ASSERT_EQ(rgba.size(), 16u * 16 * 4);

    static gpu::BackendOps failing;
    for (auto fault : {0, 1}) {
        failing = gpu::cpuBackend;
        if (fault == 0)
            failing.launchRender = lostLaunch;
        else
            failing.memcpy = lostCopy;
        gpu::activateBackendOps(&failing);
        EXPECT_EQ(renderTopRowFirst(rgba), Status::DeviceLost) << fault;
        EXPECT_TRUE(rgba.empty()) << fault;
    }
}

}  // namespace
