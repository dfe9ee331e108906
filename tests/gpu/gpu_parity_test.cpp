// The CUDA backend against the CPU backend, the reference: the kernel
// tests' scenes (the structured ball seen from three sides, under a smooth
// and a steep table, both filters) in every mode, with and without jitter,
// rendered through the render state by each backend. They must agree within
// the tolerance docs/gpu.md states: the texture unit's filter weights are
// the only arithmetic the two do not share. Skipped, saying why, where no
// CUDA device can render.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../kernel/fixed_scenes.h"
#include "render/frame.h"
#include "render/render_state.h"
#include "render/upload.h"

namespace {

struct Scene {
    int table;  // 0: two entries; 1: 256 entries, steep in alpha
    float3 rotation;
    bool linear;
};

const Scene kScenes[] = {
    {0, {0, 0, 0}, true},     {1, {0, 90, 0}, true},  {0, {-90, 0, 0}, true},
    {1, {0, 0, 0}, false},    {0, {0, 90, 0}, false}, {1, {-90, 0, 0}, false},
    {1, {30, -40, 10}, true},
};

std::vector<float> table(int i) {
    if (i == 0) return {0, 0, 0, 0, 1, 1, 1, 1};
    std::vector<float> t;
    for (int k = 0; k < 256; ++k) {
        const float a = k < 120 ? 0.0f : k < 128 ? (k - 119) / 8.0f : 1.0f;
        t.insert(t.end(), {k / 255.0f, 1 - k / 255.0f, (k % 7) / 6.0f, a});
    }
    return t;
}

// The frame of scene `s` in `mode` on backend `b`; empty when it failed.
std::vector<uint8_t> frameOn(gpu::Backend b, const Scene& s, RenderMode mode, bool withJitter) {
    gpu::selectBackend(b);
    releaseUploads();
    const int n = 40;
    static const std::vector<uint8_t> ball = kerneltest::structuredBall(n);
    const int dims[3] = {n, n, n};
    const std::vector<float> t = table(s.table);
    if (!copy_ML_volume(ball.data(), dims) ||
        !copy_ML_transfer_function(t.data(), static_cast<int>(t.size() / 4)))
        return {};
    initCuda();
    setLinearFiltering(s.linear);
    setImageSize(160, 120);
    density = 0.2f;
    brightness = 1.0f;
    bgcolor = make_float4(0.25f, 0.5f, 0.75f, 1);
    viewRotation = s.rotation;
    viewTranslation = make_float3(0, 0, -4);
    renderMode = mode;
    jitter = withJitter;
    std::vector<uint8_t> rgba;
    if (renderTopRowFirst(rgba) != gpu::Status::Success) rgba.clear();
    return rgba;
}

bool cudaRenders(std::string& why) {
    if (!gpu::backendCompiled(gpu::Backend::Cuda)) {
        why = "this build has no CUDA backend";
        return false;
    }
    gpu::selectBackend(gpu::Backend::Cuda);
    if (gpu::activeBackend() == gpu::Backend::Cuda) return true;
    why = std::string("no CUDA device can render here: ") + gpu::backendNote();
    return false;
}

TEST(GpuParity, EveryModeAgreesWithTheCpuWithinTheStatedTolerance) {
    std::string why;
    if (!cudaRenders(why)) GTEST_SKIP() << why;
    const RenderMode modes[] = {RenderMode::Composite, RenderMode::MaximumIntensity,
                                RenderMode::Shaded};
    for (const Scene& s : kScenes)
        for (RenderMode mode : modes)
            for (bool withJitter : {false, true}) {
                const std::vector<uint8_t> cuda = frameOn(gpu::Backend::Cuda, s, mode, withJitter);
                const std::vector<uint8_t> cpu = frameOn(gpu::Backend::Cpu, s, mode, withJitter);
                const std::string what =
                    "table " + std::to_string(s.table) + ", rotation " +
                    std::to_string(s.rotation.x) + "," + std::to_string(s.rotation.y) +
                    (s.linear ? ", linear" : ", point") + ", mode " +
                    std::to_string(static_cast<int>(mode)) + (withJitter ? ", jitter" : "");
                ASSERT_FALSE(cuda.empty()) << what << ": the CUDA frame failed";
                ASSERT_EQ(cuda.size(), cpu.size()) << what;
                size_t differing = 0;
                int largest = 0;
                for (size_t i = 0; i < cpu.size(); ++i) {
                    const int d = std::abs(int{cuda[i]} - int{cpu[i]});
                    differing += d != 0;
                    largest = std::max(largest, d);
                }
                // docs/gpu.md: with linear filtering at most 2% of the bytes
                // differ, none by more than 16 levels; with point filtering
                // (the transfer function is still filtered linearly) at most
                // 0.5%, by any amount where a sample sits on a texel boundary.
                const double share = static_cast<double>(differing) / cpu.size();
                EXPECT_LE(share, s.linear ? 0.02 : 0.005) << what;
                if (s.linear) {
                    EXPECT_LE(largest, 16) << what;
                }
            }
    gpu::selectBackend(gpu::Backend::Cpu);
}

}  // namespace
