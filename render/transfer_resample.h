// A transfer function longer than the device's 1-D textures, resampled to fit.
#pragma once

#include <cstddef>
#include <vector>

#include "kernel/vector_types.h"

// The n entries of `table` as m entries, by the rule the texture reads them
// with: entry j is the linear lookup at the centre of texel j of m,
// (j + 0.5) / m, so a lookup in the result lands where it did in the table.
std::vector<float4> resampleTransfer(const float4* table, size_t n, size_t m);
