/*
 * Computes the normalized box a volume fills from its dimensions and voxel spacing, checking the
 * inputs and every component of the result.
 */
#include "render/voxel_box.h"

#include <algorithm>
#include <cmath>

std::optional<Box> boxForSpacing(const int dims[3], const float spacing[3]) {
    for (int k = 0; k < 3; ++k) {
        if (dims[k] <= 0 || !(spacing[k] > 0.0f)) return std::nullopt;
    }
    const float3 e = make_float3(static_cast<float>(dims[2]) * spacing[2],
                                 static_cast<float>(dims[1]) * spacing[1],
                                 static_cast<float>(dims[0]) * spacing[0]);
    // Example: dims (10, 20, 40) with spacing 1 give e = (40, 20, 10) and m = 40, so min is (-1,
    // -0.5, -0.25) and scale is (1, 2, 4).
    const float m = std::max(e.x, std::max(e.y, e.z));
    const Box b{make_float3(-e.x / m, -e.y / m, -e.z / m), make_float3(e.x / m, e.y / m, e.z / m),
                make_float3(m / e.x, m / e.y, m / e.z)};
    for (float v :
         {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z, b.scale.x, b.scale.y, b.scale.z}) {
        if (!std::isfinite(v) || v == 0.0f) return std::nullopt;
    }
    return b;
}
