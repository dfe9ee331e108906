// The render state as the program finds it when main starts: the values a
// reader could get wrong (exact float bits, the background's zero alpha, the
// view's distance) and the order in which the texture settings are made.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "render/render_state.h"

namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST(RenderDefaults, ValuesThatAreEasyToGetWrong) {
    EXPECT_EQ(bits(density), 0x3d4ccccdu);    // 0.05f, not 0.05 rounded twice
    EXPECT_EQ(bits(viewAngel), 0x3ee54a3cu);  // 0.447832 rad
    EXPECT_EQ(viewTranslation.z, -4.0f);
    EXPECT_EQ(bgcolor.w, 0.0f);  // white, but transparent
    const Box expected{{-1, -1, -1}, {1, 1, 1}, {1, 1, 1}};
    EXPECT_EQ(std::memcmp(&box, &expected, sizeof(Box)), 0);
    EXPECT_EQ(blockSize.x * blockSize.y * blockSize.z, 256u);
}

// The module is registered after the textures it points to exist.
TEST(RenderDefaults, ModulePointsAtTheConstructedTextures) {
    const gpu::ModuleRegistration* m = gpu::registeredModule();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->textures[0], &tex);
    EXPECT_EQ(m->textures[1], &transferTex);
    EXPECT_EQ(m->symbolSizes[0], 48u);
    EXPECT_EQ(m->symbolSizes[1], 36u);
}

// Construction settings first; the viewer's settings replace them, on
// transferTex too, and only the filter of tex follows the filter key later.
TEST(RenderDefaults, TextureSettingsAtConstructionAndFromViewerStart) {
    for (const gpu::TextureReference* t : {&tex, &transferTex}) {
        EXPECT_EQ(t->normalized, 0);
        EXPECT_EQ(t->filterMode, gpu::FilterMode::Point);
        EXPECT_EQ(t->array, nullptr);
    }
    EXPECT_EQ(tex.readMode, gpu::ReadMode::NormalizedFloat);
    EXPECT_EQ(tex.channelDesc.x, 8);
    EXPECT_EQ(transferTex.readMode, gpu::ReadMode::ElementType);
    EXPECT_EQ(transferTex.channelDesc.w, 32);

    initCuda();
    for (const gpu::TextureReference* t : {&tex, &transferTex}) {
        EXPECT_EQ(t->normalized, 1);
        EXPECT_EQ(t->filterMode, gpu::FilterMode::Linear);
        for (gpu::AddressMode a : t->addressMode) EXPECT_EQ(a, gpu::AddressMode::Clamp);
    }
}

}  // namespace
