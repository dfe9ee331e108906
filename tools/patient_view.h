// Named views from a volume's orientation in the patient: which way its axes
// lie (RAS+: x to the patient's right, y anterior, z superior) and the view
// rotation that shows one side of the patient, head up.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace cvx {

// Columns: the unit patient (RAS) directions of the renderer's x, y and z
// axes (the volume's last, second and first index); m[3 * row + column].
using Orientation = std::array<double, 9>;

// The orientation of a voxel-to-RAS matrix's 3 x 3 part (row-major): its
// columns made unit length and orthogonal in order (Gram-Schmidt). None when
// they are not independent or not finite.
std::optional<Orientation> orientationFromMatrix(const std::array<double, 9>& m);

// anterior, posterior, left, right, superior, inferior.
bool isNamedView(std::string_view name);
std::string_view namedViewList();

// Whether the orientation is a mirror of a rotation (a NIfTI file stored in
// LAS order, say): a rotation cannot show it unmirrored.
bool leftHanded(const Orientation& o);

// The orientation of the volume with its last index reversed.
Orientation mirroredX(const Orientation& o);

// Reverses each row of a volume of bytes (dims d0, d1, d2; d2 fastest).
void reverseRows(uint8_t* bytes, const int dims[3]);

// The view rotation (degrees about x, y, z, as viewRotation) that shows the
// side `name` of a right-handed `orientation` towards the eye with the head up
// the picture (from above or below: the face up). Without an orientation the
// volume's x, y, z are taken as right, anterior, superior.
std::array<float, 3> namedViewRotation(std::string_view name,
                                       const std::optional<Orientation>& orientation);

}  // namespace cvx
