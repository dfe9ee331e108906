// Software texture sampling with clamp addressing: the CPU's texture unit,
// by the rules of texel_rules.h, one texel coordinate at a time. Bytes become
// b / 255 before blending.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/byte_unit.h"
#include "kernel/texel_rules.h"
#include "platform/gpu/vector_types.h"

namespace kern {

// The texel coordinate of texture coordinate k on an axis of n texels
// (`scale` is n for normalized coordinates, 1 otherwise), split into an index
// and a fraction; `next` is 1 when texel i + 1 exists.
struct AxisLinear {
    int i;
    int next;
    float f;
};

static inline AxisLinear axisLinear(float k, float scale, int n) {
    const TexelSplit<float> s = splitTexel(linearTexel(k, scale, lastTexel(n)));
    return AxisLinear{s.i, s.i + 1 < n ? 1 : 0, s.f};
}

static inline int axisPoint(float k, float scale, int n) {
    return truncToInt(pointTexel(k, scale, lastTexel(n)));
}

// A 3-D texture of unsigned bytes read as normalized floats.
struct VolumeSampler {
    const uint8_t* data;  // x fastest, then y, then z
    int nx, ny, nz;
    float sx, sy, sz;  // n per axis for normalized coordinates, else 1

    float linear(float kx, float ky, float kz) const {
        const AxisLinear ax = axisLinear(kx, sx, nx);
        const AxisLinear ay = axisLinear(ky, sy, ny);
        const AxisLinear az = axisLinear(kz, sz, nz);
        const size_t row = static_cast<size_t>(nx);
        const size_t slice = row * static_cast<size_t>(ny);
        const uint8_t* p = data + static_cast<size_t>(az.i) * slice +
                           static_cast<size_t>(ay.i) * row + static_cast<size_t>(ax.i);
        const size_t dx = static_cast<size_t>(ax.next);
        const size_t dy = ay.next ? row : 0;
        const size_t dz = az.next ? slice : 0;
        const float* u = kByteToUnit.v;
        const float c[8] = {u[p[0]],  u[p[dx]],      u[p[dy]],      u[p[dy + dx]],
                            u[p[dz]], u[p[dz + dx]], u[p[dz + dy]], u[p[dz + dy + dx]]};
        return trilinear(c, ax.f, ay.f, az.f);
    }

    // The gradient's central differences (ray_modes.h) of the linear read at
    // texture coordinate k, the reads `step` (1 / n per axis) apart. On an
    // axis where k's texel coordinate lies in [1, n - 2] the two shifted
    // cells are k's own, one texel over, with k's fractions: the difference
    // is the blend of their texels' differences, 0 where those texels agree.
    // Elsewhere (near the faces, where a read clamps) the two reads are
    // taken as they are.
    float3 linearGradient(float kx, float ky, float kz, float3 step) const {
        const float bx = linearTexel(kx, sx, lastTexel(nx));
        const float by = linearTexel(ky, sy, lastTexel(ny));
        const float bz = linearTexel(kz, sz, lastTexel(nz));
        const TexelSplit<float> x = splitTexel(bx), y = splitTexel(by), z = splitTexel(bz);
        // Texel (x + i, y + j, z + k), each index clamped to its axis.
        auto t = [&](int i, int j, int k) {
            auto clamp = [](int v, int n) { return v < 0 ? 0 : v < n ? v : n - 1; };
            const size_t dy = static_cast<size_t>(nx), dz = dy * static_cast<size_t>(ny);
            return kByteToUnit.v[data[static_cast<size_t>(clamp(z.i + k, nz)) * dz +
                                      static_cast<size_t>(clamp(y.i + j, ny)) * dy +
                                      static_cast<size_t>(clamp(x.i + i, nx))]];
        };
        // Rows (along x) at j, k; slices (rows blended along y) at k.
        auto row = [&](int j, int k) { return lerp(t(0, j, k), t(1, j, k), x.f); };
        auto slice = [&](int k) { return lerp(row(0, k), row(1, k), y.f); };
        auto across = [&](int j, int k) {
            return lerp(t(1, j, k) - t(-1, j, k), t(2, j, k) - t(0, j, k), x.f);
        };
        auto inside = [](float b, int n) { return b >= 1.0f && b <= lastTexel(n) - 1.0f; };
        float3 g;
        g.x = inside(bx, nx) ? lerp(lerp(across(0, 0), across(1, 0), y.f),
                                    lerp(across(0, 1), across(1, 1), y.f), z.f)
                             : linear(kx + step.x, ky, kz) - linear(kx - step.x, ky, kz);
        g.y = inside(by, ny) ? lerp(lerp(row(1, 0) - row(-1, 0), row(2, 0) - row(0, 0), y.f),
                                    lerp(row(1, 1) - row(-1, 1), row(2, 1) - row(0, 1), y.f), z.f)
                             : linear(kx, ky + step.y, kz) - linear(kx, ky - step.y, kz);
        g.z = inside(bz, nz) ? lerp(slice(1) - slice(-1), slice(2) - slice(0), z.f)
                             : linear(kx, ky, kz + step.z) - linear(kx, ky, kz - step.z);
        return g;
    }

    float point(float kx, float ky, float kz) const {
        const size_t x = static_cast<size_t>(axisPoint(kx, sx, nx));
        const size_t y = static_cast<size_t>(axisPoint(ky, sy, ny));
        const size_t z = static_cast<size_t>(axisPoint(kz, sz, nz));
        return kByteToUnit.v[data[(z * static_cast<size_t>(ny) + y) * static_cast<size_t>(nx) + x]];
    }
};

// A 1-D texture of float4 entries read as they are.
struct TransferSampler {
    const float4* data;
    int n;
    float s;  // n for normalized coordinates, else 1

    float4 linear(float k) const {
        const AxisLinear a = axisLinear(k, s, n);
        return lerpEntries(data[a.i], data[a.i + a.next], a.f);
    }

    float4 point(float k) const { return data[axisPoint(k, s, n)]; }
};

}  // namespace kern
