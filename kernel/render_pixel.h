// The ray-casting kernel, written once: one pixel's ray through the volume.
// Compiled by the host compiler for the CPU launch and by nvcc for d_render.
//
// A pixel's ray starts at the eye, goes through the pixel's point on the
// image plane, is clipped to the box, and is walked from its far end towards
// the eye in steps of 0.005, blending each sample's transfer entry over the
// colour gathered so far (which starts as the background). All arithmetic is
// IEEE single precision.
//
// `Textures` supplies the two lookups, with the sampling rules of the bound
// textures:   float volume(float kx, float ky, float kz) const;
//             float4 transfer(float k) const;
#pragma once

#include <cstdint>

#include "kernel/kernel_types.h"

#if defined(__CUDACC__)
#define CVX_HD __host__ __device__ __forceinline__
#else
#include <math.h>
// Internal linkage: the vector paths are compiled for other instruction sets,
// and their copies of these functions must not stand in for the baseline's.
#define CVX_HD static inline
#endif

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

struct Ray {
    float3 origin;  // the eye, object space
    float3 dir;     // not normalized after the matrix
};

// The image-plane coordinate of pixel column (or row) i: no half-pixel offset.
CVX_HD float imageCoord(unsigned int i, float s, float extentOverS) {
    return 2.0f * (static_cast<float>(i) / s) - extentOverS;
}

CVX_HD Ray eyeRay(unsigned int x, unsigned int y, const ImagePlane& p, const float3x4& m) {
    const float u = imageCoord(x, p.s, p.wOverS);
    const float v = imageCoord(y, p.s, p.hOverS);
    const float w = p.w;
    const float inv = 1.0f / sqrtf(u * u + v * v + w * w);
    const float un = u * inv, vn = v * inv, wn = w * inv;
    Ray r;
    r.origin = make_float3(m.m[0].w, m.m[1].w, m.m[2].w);
    r.dir = make_float3(m.m[0].x * un + m.m[0].y * vn + m.m[0].z * wn,
                        m.m[1].x * un + m.m[1].y * vn + m.m[1].z * wn,
                        m.m[2].x * un + m.m[2].y * vn + m.m[2].z * wn);
    return r;
}

// Slab test. fminf/fmaxf ignore the NaN of 0 * inf, so a ray parallel to a
// pair of faces is decided by which side of them the eye lies on.
CVX_HD bool intersectBox(const Ray& r, const Box& box, float& tN, float& tF) {
    const float rx = 1.0f / r.dir.x, ry = 1.0f / r.dir.y, rz = 1.0f / r.dir.z;
    const float t1x = (box.min.x - r.origin.x) * rx, t2x = (box.max.x - r.origin.x) * rx;
    const float t1y = (box.min.y - r.origin.y) * ry, t2y = (box.max.y - r.origin.y) * ry;
    const float t1z = (box.min.z - r.origin.z) * rz, t2z = (box.max.z - r.origin.z) * rz;
    const float lox = fminf(t1x, t2x), hix = fmaxf(t1x, t2x);
    const float loy = fminf(t1y, t2y), hiy = fmaxf(t1y, t2y);
    const float loz = fminf(t1z, t2z), hiz = fmaxf(t1z, t2z);
    tN = fmaxf(fmaxf(lox, loy), fmaxf(lox, loz));
    tF = fminf(fminf(hix, hiy), fminf(hix, hiz));
    return tN < tF;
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
    float4 S = a.bgcolor;
    float t = tF;
    int i = 0;
    while (i < kMaxSamples) {
        ++i;
        const float px = r.origin.x + r.dir.x * t;
        const float py = r.origin.y + r.dir.y * t;
        const float pz = r.origin.z + r.dir.z * t;
        const float kx = (px * box.scale.x) * kTexHalf + kTexHalf;
        const float ky = (py * box.scale.y) * kTexHalf + kTexHalf;
        const float kz = (pz * box.scale.z) * kTexHalf + kTexHalf;
        const float sigma = tx.volume(kx, ky, kz);
        const float4 q = tx.transfer((sigma - a.transferOffset) * a.transferScale);
        const float alpha = a.density * q.w;
        S.x = S.x + alpha * (q.x - S.x);
        S.y = S.y + alpha * (q.y - S.y);
        S.z = S.z + alpha * (q.z - S.z);
        t = t - kStep;
        S.w = S.w + alpha * (q.w - S.w);
        if (t < tN) break;
    }
    samples = i;
    S.x *= a.brightness;
    S.y *= a.brightness;
    S.z *= a.brightness;
    S.w *= a.brightness;
    return S;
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
