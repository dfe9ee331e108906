// Software texture sampling with clamp addressing, exactly as the texture
// rules say: along an axis of N texels, texel i is centred on (i + 0.5) / N;
// point filtering returns texel clamp(floor(k N)); linear filtering blends
// texels i and i + 1 with weights 1 - f and f, where beta = k N - 0.5,
// i = floor(beta), f = beta - i. Bytes become b / 255 before blending.
//
// beta is clamped to [0, N - 1] before it is split: inside that range this is
// the rule itself, outside it both texels are the same edge texel, which is
// then returned exactly instead of as (1 - f) T + f T. NaN coordinates read
// the first texel.
#pragma once

#include <math.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "kernel/byte_unit.h"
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

// Clamp to [0, hi]; NaN gives 0. Plain comparisons compile to single
// instructions where fminf/fmaxf would be library calls.
inline float clampTexel(float b, float hi) {
    b = b > 0.0f ? b : 0.0f;
    return b < hi ? b : hi;
}

// The clamp bound of an axis of n texels: the largest float not above n - 1.
// Up to 2^24 + 1 texels that is n - 1 itself; above, n - 1 may round up to n
// or past the largest int, so the float below is taken.
static inline float lastTexel(int n) {
    const float h = static_cast<float>(n - 1);
    return static_cast<int64_t>(h) > n - 1 ? std::bit_cast<float>(std::bit_cast<uint32_t>(h) - 1)
                                           : h;
}

inline AxisLinear axisLinear(float k, float scale, int n) {
    const float beta = clampTexel(k * scale - 0.5f, lastTexel(n));
    const int i = static_cast<int>(beta);
    return AxisLinear{i, i + 1 < n ? 1 : 0, beta - static_cast<float>(i)};
}

inline int axisPoint(float k, float scale, int n) {
    return static_cast<int>(clampTexel(k * scale, lastTexel(n)));
}

inline float lerp(float a, float b, float f) { return (1.0f - f) * a + f * b; }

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
        const float c00 = lerp(u[p[0]], u[p[dx]], ax.f);
        const float c10 = lerp(u[p[dy]], u[p[dy + dx]], ax.f);
        const float c01 = lerp(u[p[dz]], u[p[dz + dx]], ax.f);
        const float c11 = lerp(u[p[dz + dy]], u[p[dz + dy + dx]], ax.f);
        return lerp(lerp(c00, c10, ay.f), lerp(c01, c11, ay.f), az.f);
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
        const float4 lo = data[a.i];
        const float4 hi = data[a.i + a.next];
        return make_float4(lerp(lo.x, hi.x, a.f), lerp(lo.y, hi.y, a.f), lerp(lo.z, hi.z, a.f),
                           lerp(lo.w, hi.w, a.f));
    }

    float4 point(float k) const { return data[axisPoint(k, s, n)]; }
};

}  // namespace kern
