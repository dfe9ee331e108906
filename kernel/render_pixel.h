// The ray-casting kernel on one pixel: the steps of ray_steps.h on a float
// lane. Compiled by the host compiler for the CPU's plain loop and by nvcc
// for d_render.
//
// `Textures` supplies the two lookups, with the sampling rules of the bound
// textures, the gradient of the volume read for shading (ray_modes.h), and
// the volume's texel count per axis:
//             float volume(float kx, float ky, float kz) const;
//             float4 transfer(float k) const;
//             float3 gradient(const float3& k, const ShadeFrame& f) const;
//             float3 texels() const;
#pragma once

#include <cstdint>

#include "kernel/ray_modes.h"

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

// One sample at texture coordinate k, in each mode.
template <class G, class Textures>
CVX_HD void takeSample(Composite<float, G>& w, const float3& k, const ShadeFrame&,
                       const RenderArgs& a, const Textures& tx) {
    addSample(w, tx.transfer(lookupCoord(tx.volume(k.x, k.y, k.z), a)), a, true);
}

template <class Textures>
CVX_HD void takeSample(MaximumIntensity<float>& w, const float3& k, const ShadeFrame&,
                       const RenderArgs&, const Textures& tx) {
    addValue(w, tx.volume(k.x, k.y, k.z), true);
}

template <class G, class Textures>
CVX_HD void takeSample(Shaded<float, G>& w, const float3& k, const ShadeFrame& f,
                       const RenderArgs& a, const Textures& tx) {
    const float4 q = tx.transfer(lookupCoord(tx.volume(k.x, k.y, k.z), a));
    if (needsGradient<float>(q, a))
        addSample(w, q, tx.gradient(k, f), f, a, true);
    else
        addSample(w, q, a, true);
}

// The walk's colour, brightness applied.
template <class Textures>
CVX_HD float4 walkColor(const MaximumIntensity<float>& w, const RenderArgs& a, const Textures& tx) {
    return maximumColor<float>(tx.transfer(lookupCoord(w.top, a)), a);
}

template <class Mode, class Textures>
CVX_HD float4 walkColor(const Mode& w, const RenderArgs& a, const Textures&) {
    return walkColor(w, a);
}

// Walks the clipped ray from t (its far end tF, or nearer with jitter)
// towards tN and returns the pixel's colour in mode `Mode`, brightness
// applied. `samples` receives the number of samples taken.
template <class Mode = Composite<float>, class Textures>
CVX_HD float4 march(const Ray& r, float tN, float t, const Box& box, const RenderArgs& a,
                    const Textures& tx, int& samples) {
    if (tN < 0.0f) tN = 0.0f;
    Mode w;
    startWalk(w, a, r);
    const ShadeFrame f = shadeFrame(tx.texels(), box);
    int i = 0;
    while (i < kMaxSamples) {
        ++i;
        takeSample(w, sampleCoord(r, t, box), f, a, tx);
        t = t - kStep;
        if (t < tN) break;
    }
    samples = i;
    return walkColor(w, a, tx);
}

// The front-to-back walk over the same samples as march's: the count and
// the nearest sample come from march's own chain of subtractions, and the
// walk goes back along it by adding the step, which undoes each subtraction
// exactly (its rounding error is below half a unit of the larger operand's
// last place). It stops where what lies beyond can no longer show
// (walk_order.h). `samples` receives the number taken.
template <class Mode, class Textures>
CVX_HD float4 marchFromEye(const Ray& r, float tN, float t, const Box& box, const RenderArgs& a,
                           const Textures& tx, int& samples) {
    if (tN < 0.0f) tN = 0.0f;
    int n = 0;
    float nearest = t;
    for (float u = t; n < kMaxSamples;) {
        ++n;
        nearest = u;
        u = u - kStep;
        if (u < tN) break;
    }
    Mode w;
    startWalk(w, a, r);
    const ShadeFrame f = shadeFrame(tx.texels(), box);
    int i = 0;
    t = nearest;
    while (i < n) {
        ++i;
        takeSample(w, sampleCoord(r, t, box), f, a, tx);
        if (seenThrough(w.S, a.order.stopBelow)) break;
        t = t + kStep;
    }
    samples = i;
    return walkColor(w, a, tx);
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
    const float t = walkStart(tF, x, y, a);
    using Ahead1 = Ahead<float>;
    switch (a.mode) {
        case RenderMode::MaximumIntensity:
            return packColor(march<MaximumIntensity<float>>(r, tN, t, box, a, tx, samples));
        case RenderMode::Shaded:
            return packColor(
                a.order.frontToBack
                    ? marchFromEye<Shaded<float, Ahead1>>(r, tN, t, box, a, tx, samples)
                    : march<Shaded<float>>(r, tN, t, box, a, tx, samples));
        default:
            return packColor(
                a.order.frontToBack
                    ? marchFromEye<Composite<float, Ahead1>>(r, tN, t, box, a, tx, samples)
                    : march<Composite<float>>(r, tN, t, box, a, tx, samples));
    }
}

}  // namespace kern
