// The gradient for shading under linear filtering, written once for the
// plain sampler and d_render over two accessors of the same volume:
//             float texel(int i, int j, int k) const;   // clamped to the volume
//             float filtered(float kx, float ky, float kz) const;  // a linear read
// The CPU reads texels from the bytes; d_render reads them through a
// point-filtered texture object on the volume's array, so that both blend
// the same texel differences with the same IEEE arithmetic and differ only
// where the texture unit's own filter weights enter (the faces' reads).
#pragma once

#include "kernel/texel_rules.h"

namespace kern {

// One axis of the volume as the sampler sees it: its texel count, the
// texture coordinate's scale (the count for normalized coordinates, else 1)
// and lastTexel of the count.
struct TexelAxis {
    int n;
    float scale;
    float last;
};

struct VolumeAxes {
    TexelAxis x, y, z;
};

// The axes of an nx x ny x nz volume read with normalized coordinates or not.
static inline VolumeAxes volumeAxes(int nx, int ny, int nz, bool normalized) {
    auto axis = [normalized](int n) {
        return TexelAxis{n, normalized ? static_cast<float>(n) : 1.0f, lastTexel(n)};
    };
    return VolumeAxes{axis(nx), axis(ny), axis(nz)};
}

// The central differences of the linear read at texture coordinate k, the
// reads `step` (1 / n per axis) apart. On an axis where k's texel
// coordinate lies in [1, n - 2] the two shifted cells are k's own, one texel
// over, with k's fractions: the difference is the blend of their texels'
// differences, 0 where those texels agree. Two reads one texel apart, each
// with its own rounding of the fraction, would turn the 0 of a uniform region
// into noise, which the normalisation makes a random normal. Elsewhere (near
// the faces, where a read clamps) the two reads are taken as they are.
template <class Volume>
CVX_HD float3 cellGradient(const Volume& v, float kx, float ky, float kz, float3 step,
                           const VolumeAxes& a) {
    const float bx = linearTexel(kx, a.x.scale, a.x.last);
    const float by = linearTexel(ky, a.y.scale, a.y.last);
    const float bz = linearTexel(kz, a.z.scale, a.z.last);
    const TexelSplit<float> x = splitTexel(bx), y = splitTexel(by), z = splitTexel(bz);
    // Texel (x + i, y + j, z + k); the accessor clamps.
    auto t = [&](int i, int j, int k) { return v.texel(x.i + i, y.i + j, z.i + k); };
    // Rows (along x) at j, k; slices (rows blended along y) at k.
    auto row = [&](int j, int k) { return lerp(t(0, j, k), t(1, j, k), x.f); };
    auto slice = [&](int k) { return lerp(row(0, k), row(1, k), y.f); };
    auto across = [&](int j, int k) {
        return lerp(t(1, j, k) - t(-1, j, k), t(2, j, k) - t(0, j, k), x.f);
    };
    auto inside = [](float b, float last) { return b >= 1.0f && b <= last - 1.0f; };
    float3 g;
    g.x = inside(bx, a.x.last) ? lerp(lerp(across(0, 0), across(1, 0), y.f),
                                      lerp(across(0, 1), across(1, 1), y.f), z.f)
                               : v.filtered(kx + step.x, ky, kz) - v.filtered(kx - step.x, ky, kz);
    g.y = inside(by, a.y.last) ? lerp(lerp(row(1, 0) - row(-1, 0), row(2, 0) - row(0, 0), y.f),
                                      lerp(row(1, 1) - row(-1, 1), row(2, 1) - row(0, 1), y.f), z.f)
                               : v.filtered(kx, ky + step.y, kz) - v.filtered(kx, ky - step.y, kz);
    g.z = inside(bz, a.z.last) ? lerp(slice(1) - slice(-1), slice(2) - slice(0), z.f)
                               : v.filtered(kx, ky, kz + step.z) - v.filtered(kx, ky, kz - step.z);
    return g;
}

}  // namespace kern
