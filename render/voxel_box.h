// The box a volume fills when its voxels are not cubes.
#pragma once

#include <optional>

#include "kernel/kernel_types.h"

// The box of a volume of dimensions (d0, d1, d2) (first index outermost, as
// the upload takes them) with voxel spacing (s0, s1, s2), one per volume
// index: in single precision e = (d2 s2, d1 s1, d0 s0) along (x, y, z), m its
// largest component, min = -e / m, max = e / m, scale = m / e. Spacing
// (1, 1, 1) gives the box of the plain upload bit for bit. Empty when a
// dimension or a spacing is not positive, or when a component of the result
// is not finite (a spacing so large or small that d s overflows, or m / e).
std::optional<Box> boxForSpacing(const int dims[3], const float spacing[3]);
