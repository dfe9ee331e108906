// The single-ray kernel as d_render runs it, on the host: its textures
// emulated with exact IEEE filtering (the volume read linearly with
// normalized coordinates; its texels read by point filtering at texel
// coordinates i + 0.5, as the device's third texture object is). With the
// filter exact, d_render's Shaded frame must be the CPU's to the bit; the
// rule it used before (two linear reads a texel apart) was not.
#include <gtest/gtest.h>

#include <cmath>

#include "fixed_scenes.h"
#include "kernel/render_pixel.h"

namespace {

struct EmulatedDevice {
    kern::VolumeSampler linearVolume;  // normalized coordinates
    kern::VolumeSampler texelVolume;   // the same bytes, texel coordinates
    kern::TransferSampler transferTable;
    kern::VolumeAxes axes;
    bool oldRule;

    float volume(float x, float y, float z) const { return linearVolume.linear(x, y, z); }
    float4 transfer(float k) const { return transferTable.linear(k); }
    float texel(int i, int j, int k) const {
        return texelVolume.point(static_cast<float>(i) + 0.5f, static_cast<float>(j) + 0.5f,
                                 static_cast<float>(k) + 0.5f);
    }
    float filtered(float x, float y, float z) const { return volume(x, y, z); }
    float3 gradient(const float3& k, const kern::ShadeFrame& f) const {
        return oldRule ? kern::gradientAt<float>(k, f, *this)
                       : kern::shadeGradient(*this, true, k, f, axes);
    }
    float3 texels() const {
        return make_float3(static_cast<float>(linearVolume.nx), static_cast<float>(linearVolume.ny),
                           static_cast<float>(linearVolume.nz));
    }
};

// Pixels of the emulated device frame that differ from the CPU's frame of
// launch `l`, and the largest difference of a byte.
struct Difference {
    int pixels = 0;
    int largest = 0;
};

Difference deviceAgainstCpu(kern::CpuLaunch l, bool oldRule) {
    std::vector<uint32_t> cpu(static_cast<size_t>(l.args.imageW) * l.args.imageH);
    l.args.d_output = cpu.data();
    kern::renderCpu(l);
    const kern::VolumeSampler& v = l.volume;
    const EmulatedDevice device{v, kern::VolumeSampler{v.data, v.nx, v.ny, v.nz, 1.0f, 1.0f, 1.0f},
                                l.transfer, kern::volumeAxes(v.nx, v.ny, v.nz, true), oldRule};
    const kern::ImagePlane plane = kern::imagePlane(l.args.imageW, l.args.imageH, l.args.viewAngel);
    Difference d;
    for (unsigned int y = 0; y < l.args.imageH; ++y)
        for (unsigned int x = 0; x < l.args.imageW; ++x) {
            int samples;
            const uint32_t a =
                kern::renderPixel(x, y, plane, l.args, l.invViewMatrix, l.box, device, samples);
            const uint32_t b = cpu[static_cast<size_t>(y) * l.args.imageW + x];
            if (a == b) continue;
            ++d.pixels;
            for (int s = 0; s < 32; s += 8) {
                const int diff =
                    std::abs(static_cast<int>((a >> s) & 0xff) - static_cast<int>((b >> s) & 0xff));
                d.largest = std::max(d.largest, diff);
            }
        }
    return d;
}

// A view turned off the axes (0.5 about x, then 0.6 about y), so that rays
// cross cells at every fraction; the eye at distance 4 from the centre.
float3x4 turnedView() {
    const float cx = std::cos(0.5f), sx = std::sin(0.5f), cy = std::cos(0.6f), sy = std::sin(0.6f);
    const float r[3][3] = {{cy, 0, sy}, {sx * sy, cx, -sx * cy}, {-cx * sy, sx, cx * cy}};
    float3x4 m;
    float4* rows[3] = {&m.m[0], &m.m[1], &m.m[2]};
    for (int i = 0; i < 3; ++i) *rows[i] = {r[i][0], r[i][1], r[i][2], 4 * r[i][2]};
    return m;
}
const float3x4 kTurned = turnedView();

TEST(DeviceGradient, ShadedFramesAreTheCpusUnderExactFiltering) {
    const int n = 64;
    const std::vector<uint8_t> uniform(static_cast<size_t>(n) * n * n + 16, 200);
    const std::vector<uint8_t> ball = kerneltest::structuredBall(n);
    const std::vector<float4> table = {{0, 0, 0, 0}, {1, 0.8f, 0.6f, 1}};
    struct Case {
        const char* name;
        const std::vector<uint8_t>& volume;
        float3x4 view;
        bool jitter;
    } cases[] = {
        {"uniform cube", uniform, kerneltest::kAlongZ, false},
        {"uniform cube, turned, jitter", uniform, kTurned, true},
        {"structured ball", ball, kTurned, false},
        {"structured ball along z, jitter", ball, kerneltest::kAlongZ, true},
    };
    uint64_t generation = 0;  // each case's own, so that no table is kept across volumes
    for (const Case& c : cases) {
        std::vector<uint32_t> out;
        kern::CpuLaunch l =
            kerneltest::startUpLaunch(c.volume.data(), n, n, n, table, out, 256, 256, ++generation);
        l.invViewMatrix = c.view;
        l.args.mode = RenderMode::Shaded;
        l.args.density = 0.5f;
        l.args.jitter = c.jitter;
        const Difference d = deviceAgainstCpu(l, false);
        EXPECT_EQ(d.pixels, 0) << c.name << ": up to " << d.largest << " levels";
    }
}

// The fault the shared rule mends: in a uniform region the two reads' own
// roundings leave a gradient of noise, lit as a random normal.
TEST(DeviceGradient, TheOldRuleLitAUniformCubeWithNoise) {
    const int n = 64;
    const std::vector<uint8_t> uniform(static_cast<size_t>(n) * n * n + 16, 200);
    const std::vector<float4> table = {{0, 0, 0, 0}, {1, 0.8f, 0.6f, 1}};
    std::vector<uint32_t> out;
    kern::CpuLaunch l = kerneltest::startUpLaunch(uniform.data(), n, n, n, table, out, 256, 256, 1);
    l.args.mode = RenderMode::Shaded;
    l.args.density = 0.5f;
    const Difference d = deviceAgainstCpu(l, true);
    // Measured: 558 of 65,536 pixels, by up to 158 levels.
    EXPECT_GT(d.pixels, 100);
    EXPECT_GT(d.largest, 50);
}

}  // namespace
