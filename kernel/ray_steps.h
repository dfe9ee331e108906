// The steps of one ray's walk, written once over the lane type (lanes.h):
// the plain loop and d_render take them on one ray, the vector paths on a
// packet of rays. A pixel's ray starts at the eye, goes through the pixel's
// point on the image plane, is clipped to the box, and is walked from its
// far end towards the eye in steps of 0.005; at each sample the volume is
// read at the sample's texture coordinate, the transfer function at the
// lookup coordinate of that value, and the entry is blended by the
// compositing rule. All arithmetic is IEEE single precision.
//
// The compositing modes and jitter, on top of these steps: ray_modes.h.
#pragma once

#include <cstdint>

#include "kernel/kernel_types.h"
#include "kernel/lanes.h"

namespace kern {

constexpr float kStep = 0.005f;   // walk step in object-space units
constexpr int kMaxSamples = 693;  // longest walk
constexpr float kTexHalf = 0.5f;  // normalized volume coordinate -> texture coordinate

// What every pixel of one launch shares: the image-plane scale and depth.
struct ImagePlane {
    float s;       // shorter image side
    float wOverS;  // width / s
    float hOverS;  // height / s
    float w;       // -1 / tan(viewAngel)
};

CVX_HD ImagePlane imagePlane(unsigned int width, unsigned int height, float viewAngel) {
    ImagePlane p;
    p.s = static_cast<float>(width < height ? width : height);
    p.wOverS = static_cast<float>(width) / p.s;
    p.hOverS = static_cast<float>(height) / p.s;
    p.w = -1.0f / tanf(viewAngel);
    return p;
}

// The image-plane coordinate of pixel column (or row) i, given as a float:
// no half-pixel offset.
template <class F>
CVX_HD F planeCoord(F i, float s, float extentOverS) {
    return 2.0f * (i / s) - extentOverS;
}

template <class F>
struct RayOf {
    float3 origin;  // the eye, object space
    Vec3<F> dir;    // not normalized after the matrix
};

// The ray through image-plane point (u, v).
template <class F>
CVX_HD RayOf<F> rayThrough(F u, F v, const ImagePlane& p, const float3x4& m) {
    const float w = p.w;
    const F inv = 1.0f / squareRoot(u * u + v * v + w * w);
    const F un = u * inv, vn = v * inv, wn = w * inv;
    return RayOf<F>{make_float3(m.m[0].w, m.m[1].w, m.m[2].w),
                    Vec3<F>{m.m[0].x * un + m.m[0].y * vn + m.m[0].z * wn,
                            m.m[1].x * un + m.m[1].y * vn + m.m[1].z * wn,
                            m.m[2].x * un + m.m[2].y * vn + m.m[2].z * wn}};
}

// Slab test: the ray's span [tN, tF] in the box, and where it is not empty.
// minNum/maxNum ignore the NaN of 0 * inf, so a ray parallel to a pair of
// faces is decided by which side of them the eye lies on.
template <class F>
CVX_HD MaskOf<F> intersectBox(const RayOf<F>& r, const Box& box, F& tN, F& tF) {
    const F rx = 1.0f / r.dir.x, ry = 1.0f / r.dir.y, rz = 1.0f / r.dir.z;
    const F t1x = (box.min.x - r.origin.x) * rx, t2x = (box.max.x - r.origin.x) * rx;
    const F t1y = (box.min.y - r.origin.y) * ry, t2y = (box.max.y - r.origin.y) * ry;
    const F t1z = (box.min.z - r.origin.z) * rz, t2z = (box.max.z - r.origin.z) * rz;
    const F lox = minNum(t1x, t2x), hix = maxNum(t1x, t2x);
    const F loy = minNum(t1y, t2y), hiy = maxNum(t1y, t2y);
    const F loz = minNum(t1z, t2z), hiz = maxNum(t1z, t2z);
    tN = maxNum(maxNum(lox, loy), maxNum(lox, loz));
    tF = minNum(minNum(hix, hiy), minNum(hix, hiz));
    return tN < tF;
}

// The texture coordinate (normalized volume coordinates) of the sample at t.
template <class F>
CVX_HD Vec3<F> sampleCoord(const RayOf<F>& r, F t, const Box& box) {
    const F px = r.origin.x + r.dir.x * t;
    const F py = r.origin.y + r.dir.y * t;
    const F pz = r.origin.z + r.dir.z * t;
    // Halving is exact (kTexHalf is a power of two; a half too small for a
    // float leaves q / 2 + 1/2 at 1/2 either way), so it may fuse.
    return Vec3<F>{exactMulAdd(px * box.scale.x, kTexHalf, kTexHalf),
                   exactMulAdd(py * box.scale.y, kTexHalf, kTexHalf),
                   exactMulAdd(pz * box.scale.z, kTexHalf, kTexHalf)};
}

// The transfer function's coordinate for sample value sigma.
template <class F>
CVX_HD F lookupCoord(F sigma, const RenderArgs& a) {
    return (sigma - a.transferOffset) * a.transferScale;
}

}  // namespace kern
