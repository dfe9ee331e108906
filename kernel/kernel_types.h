// Plain records shared by the render state and the ray-casting kernel.
#pragma once

#include <cstdint>

#include "kernel/vector_types.h"

// The region in which rays are marched (object space) and the factor from
// object space to normalized volume coordinates. Nine floats, nothing else.
struct Box {
    float3 min;
    float3 max;
    float3 scale;
};
static_assert(sizeof(Box) == 36, "Box is nine floats");

// A 3x4 affine matrix, row by row: the linear part in x, y, z and the
// translation in w of each row.
struct float3x4 {
    float4 m[3];
};
static_assert(sizeof(float3x4) == 48, "float3x4 is three float4 rows");

// How a ray's samples make its colour: the blend of transfer entries
// (Composite), the entry of the largest sample (MaximumIntensity), or the
// blend with each entry lit by a light at the eye (Shaded).
enum class RenderMode : uint32_t { Composite, MaximumIntensity, Shaded };

// The kernel's parameters in the order of its parameter list, then the
// options beyond it, which d_render reads from constant memory. The options'
// defaults give the plain blend.
struct RenderArgs {
    uint32_t* d_output;
    unsigned int imageW;
    unsigned int imageH;
    float density;
    float brightness;
    float transferOffset;
    float transferScale;
    float4 bgcolor;
    float viewAngel;
    RenderMode mode = RenderMode::Composite;
    bool jitter = false;  // each ray starts a fraction of a step nearer the eye
};
