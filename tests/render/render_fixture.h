// Puts the render state back to its start values between tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/gpu/cpu/allocation_faults.h"
#include "render/frame.h"
#include "render/redisplay.h"
#include "render/render_state.h"
#include "render_start.h"

// Gives each test on the render globals the program's start values on the CPU backend, with no
// volume or transfer table uploaded and no redisplay or resize handler.
class RenderStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu::selectBackend(gpu::Backend::Cpu);
        gpu::setCpuThreads(0);
        // Allocation faults armed by the previous test are cleared before anything below runs.
        gpu::cpu::failNextAllocations(0);
        gpu::freeArray(d_volumeArray);
        gpu::freeArray(d_transferFuncArray);
        // Nulled after freeing so that the next free or upload does not reach arrays already
        // freed.
        d_volumeArray = d_transferFuncArray = nullptr;
        gpu::unbindTexture(tex);
        gpu::unbindTexture(transferTex);
        resetRenderState();
        setRedisplayHandler(nullptr);
        setResizeHandler(nullptr);
        setImageSize(512, 512);
    }
    // Disarms faults and handlers a test left set.
    void TearDown() override {
        gpu::cpu::failNextAllocations(0);
        setRedisplayHandler(nullptr);
        setResizeHandler(nullptr);
    }
};

inline void expectFloat3(float3 got, float x, float y, float z) {
    EXPECT_FLOAT_EQ(got.x, x);
    EXPECT_FLOAT_EQ(got.y, y);
    EXPECT_FLOAT_EQ(got.z, z);
}
