// The texture rules of the kernel's CPU sampling, written once over the lane
// type (lanes.h) for the plain sampler and the vector paths: along an axis
// of N texels, texel i is centred on (i + 0.5) / N; point filtering returns
// texel clamp(floor(k N)); linear filtering blends texels i and i + 1 with
// weights 1 - f and f, where beta = k N - 0.5, i = floor(beta), f = beta - i.
//
// beta is clamped to [0, N - 1] before it is split: inside that range this is
// the rule itself, outside it both texels are the same edge texel, which is
// then returned exactly instead of as (1 - f) T + f T. NaN coordinates read
// the first texel.
#pragma once

#include <cstdint>
#include <cstring>

#include "kernel/lanes.h"

namespace kern {

// The clamp bound of an axis of n texels: the largest float not above n - 1.
// Up to 2^24 + 1 texels that is n - 1 itself; above, n - 1 may round up to n
// or past the largest int, so the float below is taken.
// (memcpy rather than std::bit_cast: a library template would be emitted as
// a weak symbol by the per-instruction-set files.)
static inline float lastTexel(int n) {
    const float h = static_cast<float>(n - 1);
    if (static_cast<int64_t>(h) <= n - 1) return h;
    uint32_t bits;
    std::memcpy(&bits, &h, sizeof bits);
    --bits;
    float below;
    std::memcpy(&below, &bits, sizeof below);
    return below;
}

// Clamp to [0, hi]; NaN gives 0. Plain comparisons compile to single
// instructions where fminf/fmaxf would be library calls.
template <class F>
CVX_HD F clampTexel(F b, float hi) {
    b = select(b > 0.0f, b, splat<F>(0.0f));
    return select(b < hi, b, splat<F>(hi));
}

template <class F>
CVX_HD F lerp(F a, F b, F f) {
    return (1.0f - f) * a + f * b;
}

// The clamped texel coordinate beta of texture coordinate k on an axis
// (`scale` is its texel count for normalized coordinates, else 1; `last` is
// lastTexel of the count), for each filter.
template <class F>
CVX_HD F linearTexel(F k, float scale, float last) {
    return clampTexel(k * scale - 0.5f, last);
}
template <class F>
CVX_HD F pointTexel(F k, float scale, float last) {
    return clampTexel(k * scale, last);
}

// beta split into texel index and fraction.
template <class F>
struct TexelSplit {
    IntOf<F> i;
    F f;
};
template <class F>
CVX_HD TexelSplit<F> splitTexel(F beta) {
    const IntOf<F> i = truncToInt(beta);
    return TexelSplit<F>{i, beta - toFloat(i)};
}

// The trilinear blend of a cell's eight texel values, x fastest, then y,
// then z: c[0] at (i, j, k), c[1] at (i + 1, j, k), c[2] at (i, j + 1, k), ...
// Its steps: the four rows blended along x (rows (j, k), (j + 1, k),
// (j, k + 1), (j + 1, k + 1)), the two slices along y, then z.
template <class F>
struct TrilinearSteps {
    F x[4];
    F y[2];
    F value;
};

template <class F>
CVX_HD TrilinearSteps<F> trilinearSteps(const F (&c)[8], F fx, F fy, F fz) {
    TrilinearSteps<F> s;
    for (int r = 0; r < 4; ++r) s.x[r] = lerp(c[2 * r], c[2 * r + 1], fx);
    s.y[0] = lerp(s.x[0], s.x[1], fy);
    s.y[1] = lerp(s.x[2], s.x[3], fy);
    s.value = lerp(s.y[0], s.y[1], fz);
    return s;
}

template <class F>
CVX_HD F trilinear(const F (&c)[8], F fx, F fy, F fz) {
    return trilinearSteps(c, fx, fy, fz).value;
}

// Entries lo and hi blended with weights 1 - f and f.
template <class F>
CVX_HD Rgba<F> lerpEntries(const Rgba<F>& lo, const Rgba<F>& hi, F f) {
    return Rgba<F>{lerp(lo.x, hi.x, f), lerp(lo.y, hi.y, f), lerp(lo.z, hi.z, f),
                   lerp(lo.w, hi.w, f)};
}

}  // namespace kern
