// The kernel's vector types: float3, float4, dim3 and their makers. In the
// files that also see CUDA's headers (nvcc's, and the CUDA backend's host
// files, built with CIRROVEX_CUDA_TYPES) these are CUDA's own; elsewhere they
// are plain structs of the same names and layout, so that the records built
// of them (RenderArgs, Box) cross into either backend unchanged and host code
// never needs a CUDA header.
#pragma once

#if defined(__CUDACC__) || defined(CIRROVEX_CUDA_TYPES)
#include <vector_functions.h>
#include <vector_types.h>
#else
struct float3 {
    float x, y, z;
};

struct alignas(16) float4 {
    float x, y, z, w;
};

struct dim3 {
    unsigned int x, y, z;
    constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1)
        : x(vx), y(vy), z(vz) {}
};

// Internal linkage, as everything the per-instruction-set kernel files use:
// their copies must not stand in for the baseline's.
static constexpr float3 make_float3(float x, float y, float z) { return float3{x, y, z}; }
static constexpr float4 make_float4(float x, float y, float z, float w) {
    return float4{x, y, z, w};
}
#endif

static_assert(sizeof(float3) == 12, "float3 is three packed floats");
static_assert(sizeof(float4) == 16 && alignof(float4) == 16, "float4 is 16-byte aligned");

// Component-wise division of two float3.
#if defined(__CUDACC__) || defined(CIRROVEX_CUDA_TYPES)
__host__ __device__
#endif
    static inline float3
    operator/(float3 a, float3 b) {
    return make_float3(a.x / b.x, a.y / b.y, a.z / b.z);
}
