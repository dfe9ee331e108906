// The CUDA backend where no CUDA device answers (as on the build machines):
// the automatic choice falls back to the CPU, a forced CUDA choice leaves no
// backend, and failed allocations leave nothing behind.
// With a device present, the no-device expectations are skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gpu/backend.h"

namespace {

bool cudaDevicePresent() {
    int n = -1;
    return gpu::cudaBackend.getDeviceCount(&n) == gpu::Status::Success && n > 0;
}

class NoCudaDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        if (cudaDevicePresent()) GTEST_SKIP() << "a CUDA device is present";
        unsetenv("CIRROVEX_BACKEND");
    }
    void TearDown() override { gpu::selectBackend(gpu::Backend::Auto); }
};

TEST_F(NoCudaDevice, CountIsZeroAndReportedAsNoDevice) {
    int n = 7;
    EXPECT_EQ(gpu::cudaBackend.getDeviceCount(&n), gpu::Status::NoDevice);
    EXPECT_EQ(n, 0);
    gpu::DeviceProp prop{};
    EXPECT_NE(gpu::cudaBackend.getDeviceProperties(&prop, 0), gpu::Status::Success);
}

TEST_F(NoCudaDevice, AutomaticChoiceFallsBackToTheCpu) {
    ASSERT_TRUE(gpu::backendCompiled(gpu::Backend::Cuda));
    gpu::selectBackend(gpu::Backend::Auto);
    EXPECT_EQ(gpu::activeBackend(), gpu::Backend::Cpu);
    int n = 0;
    EXPECT_EQ(gpu::getDeviceCount(&n), gpu::Status::Success);
    EXPECT_EQ(n, 1);
}

TEST_F(NoCudaDevice, ForcedCudaLeavesNoBackend) {
    gpu::selectBackend(gpu::Backend::Cuda);
    EXPECT_EQ(gpu::activeBackend(), gpu::Backend::None);
    int n = 5;
    EXPECT_EQ(gpu::getDeviceCount(&n), gpu::Status::NoDevice);
    EXPECT_EQ(n, 0);
    gpu::Array* a = reinterpret_cast<gpu::Array*>(0x1);
    EXPECT_EQ(gpu::mallocArray(
                  &a, gpu::createChannelDesc(32, 32, 32, 32, gpu::ChannelFormatKind::Float), 2),
              gpu::Status::NoDevice);
    EXPECT_EQ(a, nullptr);
}

// Each allocation fails here; its out handle must be null, never a stale or
// half-made one that a caller could write through or release again.
TEST_F(NoCudaDevice, FailedAllocationsLeaveNoHandle) {
    const gpu::ChannelFormatDesc bytes =
        gpu::createChannelDesc(8, 0, 0, 0, gpu::ChannelFormatKind::Unsigned);
    const gpu::ChannelFormatDesc entries =
        gpu::createChannelDesc(32, 32, 32, 32, gpu::ChannelFormatKind::Float);
    void* const stale = reinterpret_cast<void*>(0x1);
    const gpu::Array arrays[] = {
        {&gpu::cudaBackend, bytes, 1, gpu::makeExtent(4, 4, 4), 3, stale},
        {&gpu::cudaBackend, entries, 16, gpu::makeExtent(2, 1, 1), 1, stale},
        {&gpu::cudaBackend, entries, 16, gpu::makeExtent(2, 3, 1), 2, stale},
    };
    for (gpu::Array a : arrays) {
        EXPECT_NE(gpu::cudaBackend.allocArray(&a), gpu::Status::Success) << "dims " << a.dims;
        EXPECT_EQ(a.handle, nullptr) << "dims " << a.dims;
    }

    void* p = stale;
    EXPECT_NE(gpu::cudaBackend.mallocHost(&p, 64), gpu::Status::Success);
    EXPECT_EQ(p, nullptr);
    p = stale;
    EXPECT_NE(gpu::cudaBackend.deviceMalloc(&p, 64), gpu::Status::Success);
    EXPECT_EQ(p, nullptr);
}

}  // namespace
