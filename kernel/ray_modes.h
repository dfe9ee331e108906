// The compositing modes and ray jitter, written once over the lane type
// (lanes.h) on the steps of ray_steps.h. Every path (the plain loop,
// d_render, the vector packets) walks its rays with these and nothing else,
// so a mode gives the same frame on each.
//
// A mode is a state per lane with its own start (startWalk), samples
// (addSample, or addValue where the walk needs no lookups) and colour:
//   Composite         each sample's transfer entry blended over the colour
//                     so far, which starts as the background;
//   MaximumIntensity  the entry of the walk's largest sample value, over the
//                     background by its alpha;
//   Shaded            Composite, with the colour of each entry whose weight
//                     is not 0 lit by a light at the eye, from the volume's
//                     gradient there.
// Rays that miss the box store the background, as in every mode.
#pragma once

#include <cstdint>

#include "kernel/cell_gradient.h"
#include "kernel/ray_steps.h"

namespace kern {

//-----------------------------------------------------------------------------
// Jitter: each ray starts a fraction of a step nearer the eye, a fraction of
// its own, so that the fixed step draws no rings on opaque surfaces.
//-----------------------------------------------------------------------------

// A 32-bit integer hash of pixel (x, y): its bits change with every bit of
// both, so neighbours get unrelated fractions. Unsigned arithmetic wraps.
template <class U>
CVX_HD U pixelHash(U x, U y) {
    U n = x + y * 65536u;
    n ^= n >> 16;
    n *= 0x7feb352du;
    n ^= n >> 15;
    n *= 0x846ca68bu;
    n ^= n >> 16;
    return n;
}

// The jitter j of pixel (x, y) (the kernel's indices, row 0 at the bottom):
// the hash's top 24 bits as a fraction of 1, exact in a float.
template <class I>
CVX_HD auto jitterFraction(I x, I y) {
    return toFloat(pixelHash(toUnsigned(x), toUnsigned(y)) >> 8) * 0x1p-24f;
}

// Where the walk of pixel (x, y) starts: at tF, or with jitter j steps
// nearer the eye.
template <class F, class I>
CVX_HD F walkStart(F tF, I x, I y, const RenderArgs& a) {
    return a.jitter ? tF - jitterFraction(x, y) * kStep : tF;
}

//-----------------------------------------------------------------------------
// Composite
//-----------------------------------------------------------------------------

template <class F>
struct Composite {
    Rgba<F> S;
};

template <class F>
CVX_HD Rgba<F> background(const RenderArgs& a) {
    return Rgba<F>{splat<F>(a.bgcolor.x), splat<F>(a.bgcolor.y), splat<F>(a.bgcolor.z),
                   splat<F>(a.bgcolor.w)};
}

// S moves towards colour (r, g, b) and the entry's alpha w by `alpha`, on
// the lanes where `active` holds.
template <class F, class M>
CVX_HD void blend(Rgba<F>& S, F r, F g, F b, F w, F alpha, M active) {
    S.x = select(active, S.x + alpha * (r - S.x), S.x);
    S.y = select(active, S.y + alpha * (g - S.y), S.y);
    S.z = select(active, S.z + alpha * (b - S.z), S.z);
    S.w = select(active, S.w + alpha * (w - S.w), S.w);
}

template <class F>
CVX_HD Rgba<F> brightened(const Rgba<F>& S, const RenderArgs& a) {
    return Rgba<F>{S.x * a.brightness, S.y * a.brightness, S.z * a.brightness, S.w * a.brightness};
}

template <class F>
CVX_HD void startWalk(Composite<F>& c, const RenderArgs& a, const RayOf<F>&) {
    c.S = background<F>(a);
}

// Entry q blended by density times its alpha.
template <class F, class M>
CVX_HD void addSample(Composite<F>& c, const Rgba<F>& q, const RenderArgs& a, M active) {
    blend(c.S, q.x, q.y, q.z, q.w, a.density * q.w, active);
}

template <class F>
CVX_HD Rgba<F> walkColor(const Composite<F>& c, const RenderArgs& a) {
    return brightened<F>(c.S, a);
}

//-----------------------------------------------------------------------------
// MaximumIntensity
//-----------------------------------------------------------------------------

template <class F>
struct MaximumIntensity {
    F top;  // the largest sample value so far
};

// Sample values are never below 0, so 0 is where the largest starts.
template <class F>
CVX_HD void startWalk(MaximumIntensity<F>& m, const RenderArgs&, const RayOf<F>&) {
    m.top = splat<F>(0.0f);
}

template <class F, class M>
CVX_HD void addValue(MaximumIntensity<F>& m, F sigma, M active) {
    m.top = select(active & (sigma > m.top), sigma, m.top);
}

// The colour of q, the entry of the largest value: the background moved
// towards q by q's alpha, clamped to 0 .. 1 (the density is not used).
template <class F>
CVX_HD Rgba<F> maximumColor(const Rgba<F>& q, const RenderArgs& a) {
    const F weight = minNum(maxNum(q.w, splat<F>(0.0f)), splat<F>(1.0f));
    const float4& bg = a.bgcolor;
    return brightened<F>(Rgba<F>{bg.x + weight * (q.x - bg.x), bg.y + weight * (q.y - bg.y),
                                 bg.z + weight * (q.z - bg.z), bg.w + weight * (q.w - bg.w)},
                         a);
}

//-----------------------------------------------------------------------------
// Shaded
//-----------------------------------------------------------------------------

template <class F>
struct Shaded {
    Rgba<F> S;
    Vec3<F> light;  // towards the eye, unit length
};

// What the gradient of one launch needs: per axis the texel count N, the
// step 1 / N between the differences' reads, and the box's scale.
struct ShadeFrame {
    float3 texels, step, scale;
};

CVX_HD ShadeFrame shadeFrame(float3 texels, const Box& box) {
    return ShadeFrame{texels, make_float3(1.0f / texels.x, 1.0f / texels.y, 1.0f / texels.z),
                      box.scale};
}

template <class F>
CVX_HD void startWalk(Shaded<F>& s, const RenderArgs& a, const RayOf<F>& r) {
    s.S = background<F>(a);
    const Vec3<F>& D = r.dir;
    const F length = squareRoot(D.x * D.x + D.y * D.y + D.z * D.z);
    s.light = Vec3<F>{-D.x / length, -D.y / length, -D.z / length};
}

// Lanes whose sample is lit, and so needs the gradient: weight not 0.
template <class F>
CVX_HD auto needsGradient(const Rgba<F>& q, const RenderArgs& a) {
    return a.density * q.w != 0.0f;
}

// Central differences one texel apart on each axis around texture
// coordinate k; `tx.volume(kx, ky, kz)` reads the volume with its filter and
// clamping. (Rgba and Vec3 do not deduce F: callers name it.) The rule of
// point filtering, whose reads have no fractions to round; linear filtering
// takes the cell rule (cell_gradient.h).
template <class F, class Textures>
CVX_HD Vec3<F> gradientAt(const Vec3<F>& k, const ShadeFrame& f, const Textures& tx) {
    return Vec3<F>{tx.volume(k.x + f.step.x, k.y, k.z) - tx.volume(k.x - f.step.x, k.y, k.z),
                   tx.volume(k.x, k.y + f.step.y, k.z) - tx.volume(k.x, k.y - f.step.y, k.z),
                   tx.volume(k.x, k.y, k.z + f.step.z) - tx.volume(k.x, k.y, k.z - f.step.z)};
}

// The gradient of one ray's sample at k under either filter, for every
// single-ray path (the plain loop and d_render). `tx` has the volume read
// as bound (volume), its texels (texel) and its linear read (filtered).
template <class Textures>
CVX_HD float3 shadeGradient(const Textures& tx, bool linear, const float3& k, const ShadeFrame& f,
                            const VolumeAxes& axes) {
    return linear ? cellGradient(tx, k.x, k.y, k.z, f.step, axes) : gradientAt<float>(k, f, tx);
}

// A sample where no lane is lit: Composite's blend.
template <class F, class M>
CVX_HD void addSample(Shaded<F>& s, const Rgba<F>& q, const RenderArgs& a, M active) {
    blend(s.S, q.x, q.y, q.z, q.w, a.density * q.w, active);
}

// A sample with gradient g on its lit lanes. The normal n = g N scale (in
// object space; constant factors left out) against the light gives
// d = |n . L| / |n| (one division), and the colour q (0.3 + 0.7 d) +
// 0.3 d^20; where g is 0 the colour is q's own. d^20 is taken by squaring,
// the same on every path. Always inlined: in the packets' innermost loop a
// call would pass its vectors through memory.
template <class F, class M>
[[gnu::always_inline]] CVX_HD void addSample(Shaded<F>& s, const Rgba<F>& q, const Vec3<F>& g,
                                             const ShadeFrame& f, const RenderArgs& a, M active) {
    const F nx = (g.x * f.texels.x) * f.scale.x;
    const F ny = (g.y * f.texels.y) * f.scale.y;
    const F nz = (g.z * f.texels.z) * f.scale.z;
    const F length = squareRoot(nx * nx + ny * ny + nz * nz);
    const F d = absolute(nx * s.light.x + ny * s.light.y + nz * s.light.z) / length;
    const F d2 = d * d, d4 = d2 * d2, d8 = d4 * d4, d16 = d8 * d8;
    const F diffuse = 0.3f + 0.7f * d, highlight = 0.3f * (d16 * d4);
    const F alpha = a.density * q.w;
    // Unlit lanes (weight 0, or g left out) and a gradient of 0 keep q's colour.
    const auto plain = (alpha == 0.0f) | ((g.x == 0.0f) & (g.y == 0.0f) & (g.z == 0.0f));
    blend(s.S, select(plain, q.x, q.x * diffuse + highlight),
          select(plain, q.y, q.y * diffuse + highlight),
          select(plain, q.z, q.z * diffuse + highlight), q.w, alpha, active);
}

template <class F>
CVX_HD Rgba<F> walkColor(const Shaded<F>& s, const RenderArgs& a) {
    return brightened<F>(s.S, a);
}

}  // namespace kern
