/*
 * Computes the view matrix on the processor: three axis rotations by the negated angles,
 * multiplied in double precision as Rx Ry Rz, with the negated translation carried through them
 * into the fourth column, and each entry rounded to float once.
 */
#include "render/view_matrix.h"

#include <cmath>
#include <numbers>

namespace {

using Mat3 = double[3][3];

// Rotation by `degrees` about a unit axis, counter-clockwise looking from the
// positive axis toward the origin.
void rotation(int axis, double degrees, Mat3& r) {
    const double a = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    // i and j are the other two axes in cyclic order (x gives y, z; y gives z, x; z gives x, y),
    // so every rotation turns the same way; for y this puts s at (0, 2) and -s at (2, 0).
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q) r[p][q] = p == q ? 1.0 : 0.0;
    r[i][i] = c;
    r[i][j] = -s;
    r[j][i] = s;
    r[j][j] = c;
}

void multiply(const Mat3& a, const Mat3& b, Mat3& out) {
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q)
            out[p][q] = a[p][0] * b[0][q] + a[p][1] * b[1][q] + a[p][2] * b[2][q];
}

}  // namespace

void buildViewMatrix(float3 rot, float3 t, float out[12]) {
    Mat3 rx, ry, rz, rxy, l;
    rotation(0, -static_cast<double>(rot.x), rx);
    rotation(1, -static_cast<double>(rot.y), ry);
    rotation(2, -static_cast<double>(rot.z), rz);
    multiply(rx, ry, rxy);
    multiply(rxy, rz, l);
    const double tv[3] = {-static_cast<double>(t.x), -static_cast<double>(t.y),
                          -static_cast<double>(t.z)};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[4 * r + c] = static_cast<float>(l[r][c]);
        // The fourth column is L times (-t), because M = L T(-t).
        out[4 * r + 3] = static_cast<float>(l[r][0] * tv[0] + l[r][1] * tv[1] + l[r][2] * tv[2]);
    }
}

// Column-major storage keeps entry (r, c) at 4c + r.
void viewMatrixFromColumnMajor(const float m[16], float out[12]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out[4 * r + c] = m[4 * c + r];
}
