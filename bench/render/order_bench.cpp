// The two compositing orders on the same frames, alternating frame by frame
// in one process, so that a shared machine's load falls on both alike:
// back to front (the plain program) against front to back with early
// termination (the extended program's default). Per frame the samples the
// walks take (counted by the plain per-pixel loop), the median milliseconds
// of each order, and the median of the per-round ratios.
//
//   order_bench [rounds] [mri.nii.gz]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/render/bench_scenes.h"
#include "bench/render/frame_timing.h"
#include "kernel/render_pixel.h"
#include "kernel/texture_sampler.h"
#include "render/frame.h"
#include "render/render_state.h"
#include "render/upload.h"
#include "render/view_matrix.h"

namespace {

// The bound textures as the plain loop reads them (linear filtering).
struct BoundTextures {
    kern::VolumeSampler v;
    kern::TransferSampler t;
    float volume(float x, float y, float z) const { return v.linear(x, y, z); }
    float4 transfer(float k) const { return t.linear(k); }
    float texel(int i, int j, int k) const { return v.texel(i, j, k); }
    float filtered(float x, float y, float z) const { return v.linear(x, y, z); }
    float3 gradient(const float3& k, const kern::ShadeFrame& f) const {
        return kern::shadeGradient(*this, true, k, f, v.axes());
    }
    float3 texels() const {
        return make_float3(static_cast<float>(v.nx), static_cast<float>(v.ny),
                           static_cast<float>(v.nz));
    }
};

// What was uploaded: the volume's bytes (x fastest), its dimensions (first
// index first, as uploaded) and the transfer entries.
struct Scene {
    const uint8_t* bytes;
    int dims[3];
    const float* entries;
    int n;
};

// Samples the current state's frame of scene `s` takes, pixel by pixel.
double samplesTaken(const Scene& s) {
    buildViewMatrix(viewRotation, viewTranslation, invViewMatrix);
    float3x4 m;
    std::copy(invViewMatrix, invViewMatrix + 12, &m.m[0].x);
    BoundTextures tx;
    tx.v.data = s.bytes;
    tx.v.nx = s.dims[2];
    tx.v.ny = s.dims[1];
    tx.v.nz = s.dims[0];
    tx.v.sx = static_cast<float>(tx.v.nx);
    tx.v.sy = static_cast<float>(tx.v.ny);
    tx.v.sz = static_cast<float>(tx.v.nz);
    tx.t.data = reinterpret_cast<const float4*>(s.entries);
    tx.t.n = s.n;
    tx.t.s = static_cast<float>(s.n);
    const RenderArgs a = currentRenderArgs(nullptr);
    const kern::ImagePlane plane = kern::imagePlane(width, height, viewAngel);
    double total = 0;
    for (unsigned int y = 0; y < height; ++y)
        for (unsigned int x = 0; x < width; ++x) {
            int samples = 0;
            kern::renderPixel(x, y, plane, a, m, box, tx, samples);
            total += samples;
        }
    return total;
}

void run(const char* name, const Scene& s, int rounds) {
    frontToBack = false;
    const double back = samplesTaken(s);
    frontToBack = true;
    const double ahead = samplesTaken(s);
    const AlternatingTiming t = timeAlternating(
        rounds, [] { frontToBack = false; }, [] { frontToBack = true; });
    std::printf(
        "%-26s samples %6.2f M -> %6.2f M | back to front %7.1f ms (cpu %7.1f) | front to back "
        "%7.1f ms (cpu %7.1f) | %.2fx faster\n",
        name, back / 1e6, ahead / 1e6, t.first.ms, t.first.cpuMs, t.second.ms, t.second.cpuMs,
        t.ratio);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    gpu::selectBackend(gpu::Backend::Cpu);
    const std::vector<float> ramp = uploadRamp();
    const int n = 256;
    const std::vector<unsigned char> bytes = uploadSyntheticVolume(n);
    const Scene synthetic{bytes.data(), {n, n, n}, ramp.data(), 256};
    setImageSize(512, 512);
    run("synthetic 256^3", synthetic, rounds);
    setImageSize(1920, 1080);
    run("synthetic 256^3, 1920x1080", synthetic, rounds);
    setImageSize(512, 512);

#if CIRROVEX_BENCH_MRI
    const std::string path = argc > 2 ? argv[2] : kBenchMriPath;
    cvx::Volume mri;
    std::string error;
    if (uploadVolumeFile(path, mri, error)) {
        const Scene head{mri.bytes.get(),
                         {mri.dims[0], mri.dims[1], mri.dims[2]},
                         kDefaultTransfer,
                         kDefaultTransferEntries};
        run("head MRI, composite", head, rounds);
        renderMode = RenderMode::Shaded;
        run("head MRI, shaded", head, rounds);
    } else {
        std::printf("MRI skipped: %s\n", error.c_str());
    }
#endif
    releaseUploads();
    return 0;
}
