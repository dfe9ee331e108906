// The ray-casting kernel on one pixel: the steps of ray_steps.h on a float
// lane. Compiled by the host compiler for the CPU's plain loop and by nvcc
// for d_render.
//
// `Textures` supplies the two lookups, with the sampling rules of the bound
// textures:   float volume(float kx, float ky, float kz) const;
//             float4 transfer(float k) const;
#pragma once

#include <cstdint>

#include "kernel/ray_steps.h"

namespace kern {

using Ray = RayOf<float>;

// The image-plane coordinate of pixel column (or row) i.
CVX_HD float imageCoord(unsigned int i, float s, float extentOverS) {
    return planeCoord(static_cast<float>(i), s, extentOverS);
}

CVX_HD Ray eyeRay(unsigned int x, unsigned int y, const ImagePlane& p, const float3x4& m) {
    return rayThrough(imageCoord(x, p.s, p.wOverS), imageCoord(y, p.s, p.hOverS), p, m);
}

// Clamp to 0..1, scale to 0..255, truncate; red in the low byte.
CVX_HD uint32_t packColor(float4 c) {
    const float r = fminf(fmaxf(c.x, 0.0f), 1.0f) * 255.0f;
    const float g = fminf(fmaxf(c.y, 0.0f), 1.0f) * 255.0f;
    const float b = fminf(fmaxf(c.z, 0.0f), 1.0f) * 255.0f;
    const float a = fminf(fmaxf(c.w, 0.0f), 1.0f) * 255.0f;
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) |
           (static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(a) << 24);
}

// Walks the clipped ray from tF towards tN and returns the composited colour,
// brightness applied. `samples` receives the number of samples taken.
template <class Textures>
CVX_HD float4 march(const Ray& r, float tN, float tF, const Box& box, const RenderArgs& a,
                    const Textures& tx, int& samples) {
    if (tN < 0.0f) tN = 0.0f;
    Composite<float> c = startWalk<float>(a);
    float t = tF;
    int i = 0;
    while (i < kMaxSamples) {
        ++i;
        const float3 k = sampleCoord(r, t, box);
        const float sigma = tx.volume(k.x, k.y, k.z);
        addSample(c, tx.transfer(lookupCoord(sigma, a)), a, true);
        t = t - kStep;
        if (t < tN) break;
    }
    samples = i;
    return walkColor(c, a);
}

// One pixel: the word to store (the background, unscaled, for a miss).
template <class Textures>
CVX_HD uint32_t renderPixel(unsigned int x, unsigned int y, const ImagePlane& p,
                            const RenderArgs& a, const float3x4& m, const Box& box,
                            const Textures& tx, int& samples) {
    const Ray r = eyeRay(x, y, p, m);
    float tN, tF;
    if (!intersectBox(r, box, tN, tF)) {
        samples = 0;
        return packColor(a.bgcolor);
    }
    return packColor(march(r, tN, tF, box, a, tx, samples));
}

}  // namespace kern
