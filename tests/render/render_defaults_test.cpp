// The render state as the program finds it when main starts.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "render/render_state.h"

namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST(RenderDefaults, ParametersHoldTheirStartValues) {
    EXPECT_EQ(width, 512u);
    EXPECT_EQ(height, 512u);
    EXPECT_EQ(bits(density), 0x3d4ccccdu);
    EXPECT_EQ(bits(viewAngel), 0x3ee54a3cu);
    EXPECT_EQ(brightness, 1.0f);
    EXPECT_EQ(transferOffset, 0.0f);
    EXPECT_EQ(transferScale, 1.0f);
    EXPECT_TRUE(linearFiltering);
    EXPECT_EQ(viewRotation.x, 0.0f);
    EXPECT_EQ(viewRotation.y, 0.0f);
    EXPECT_EQ(viewRotation.z, 0.0f);
    EXPECT_EQ(viewTranslation.x, 0.0f);
    EXPECT_EQ(viewTranslation.y, 0.0f);
    EXPECT_EQ(viewTranslation.z, -4.0f);
    for (float v : invViewMatrix) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(bgcolor.x, 1.0f);
    EXPECT_EQ(bgcolor.y, 1.0f);
    EXPECT_EQ(bgcolor.z, 1.0f);
    EXPECT_EQ(bgcolor.w, 0.0f);
    const Box expected{{-1, -1, -1}, {1, 1, 1}, {1, 1, 1}};
    EXPECT_EQ(std::memcmp(&box, &expected, sizeof(Box)), 0);
    EXPECT_EQ(blockSize.x, 16u);
    EXPECT_EQ(blockSize.y, 16u);
    EXPECT_EQ(blockSize.z, 1u);
    EXPECT_EQ(gridSize.x, 0u);
    EXPECT_EQ(gridSize.y, 0u);
    EXPECT_EQ(gridSize.z, 0u);
    EXPECT_EQ(buttonState, 0);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
    EXPECT_EQ(pbo, 0u);
    EXPECT_EQ(d_volumeArray, nullptr);
    EXPECT_EQ(d_transferFuncArray, nullptr);
}

TEST(RenderDefaults, ModuleIsRegisteredWithItsTexturesAndConstants) {
    const gpu::ModuleRegistration* m = gpu::registeredModule();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->kernelName, "d_render");
    EXPECT_STREQ(m->textureNames[0], "tex");
    EXPECT_STREQ(m->textureNames[1], "transferTex");
    EXPECT_EQ(m->textures[0], &tex);
    EXPECT_EQ(m->textures[1], &transferTex);
    EXPECT_STREQ(m->symbolNames[0], "c_invViewMatrix");
    EXPECT_STREQ(m->symbolNames[1], "c_box");
    EXPECT_EQ(m->symbolSizes[0], 48u);
    EXPECT_EQ(m->symbolSizes[1], 36u);
}

// Construction settings first; the viewer's settings replace them, on
// transferTex too, and only the filter of tex follows the filter key later.
TEST(RenderDefaults, TextureSettingsAtConstructionAndFromViewerStart) {
    for (const gpu::TextureReference* t : {&tex, &transferTex}) {
        EXPECT_EQ(t->normalized, 0);
        EXPECT_EQ(t->filterMode, gpu::FilterMode::Point);
        for (gpu::AddressMode a : t->addressMode) EXPECT_EQ(a, gpu::AddressMode::Clamp);
        EXPECT_EQ(t->array, nullptr);
    }
    EXPECT_EQ(tex.dims, 3);
    EXPECT_EQ(tex.readMode, gpu::ReadMode::NormalizedFloat);
    EXPECT_EQ(tex.channelDesc.x, 8);
    EXPECT_EQ(tex.channelDesc.y, 0);
    EXPECT_EQ(tex.channelDesc.f, gpu::ChannelFormatKind::Unsigned);
    EXPECT_EQ(transferTex.dims, 1);
    EXPECT_EQ(transferTex.readMode, gpu::ReadMode::ElementType);
    EXPECT_EQ(transferTex.channelDesc.w, 32);
    EXPECT_EQ(transferTex.channelDesc.f, gpu::ChannelFormatKind::Float);

    initCuda();
    for (const gpu::TextureReference* t : {&tex, &transferTex}) {
        EXPECT_EQ(t->normalized, 1);
        EXPECT_EQ(t->filterMode, gpu::FilterMode::Linear);
        for (gpu::AddressMode a : t->addressMode) EXPECT_EQ(a, gpu::AddressMode::Clamp);
    }
}

}  // namespace
