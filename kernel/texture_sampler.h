// Software texture sampling with clamp addressing: the CPU's texture unit,
// by the rules of texel_rules.h, one texel coordinate at a time. Bytes become
// b / 255 before blending.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/byte_unit.h"
#include "kernel/cell_gradient.h"
#include "kernel/texel_rules.h"
#include "kernel/vector_types.h"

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

    // The texel (i, j, k), each index clamped to its axis, as b / 255.
    float texel(int i, int j, int k) const {
        auto clamp = [](int v, int n) { return v < 0 ? 0 : v < n ? v : n - 1; };
        const size_t dy = static_cast<size_t>(nx), dz = dy * static_cast<size_t>(ny);
        return kByteToUnit
            .v[data[static_cast<size_t>(clamp(k, nz)) * dz +
                    static_cast<size_t>(clamp(j, ny)) * dy + static_cast<size_t>(clamp(i, nx))]];
    }
    float filtered(float kx, float ky, float kz) const { return linear(kx, ky, kz); }

    VolumeAxes axes() const {
        return VolumeAxes{
            {nx, sx, lastTexel(nx)}, {ny, sy, lastTexel(ny)}, {nz, sz, lastTexel(nz)}};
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
