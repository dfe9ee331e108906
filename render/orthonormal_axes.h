// Three axes made a rotation or a mirror of one: shared by the file programs
// (a NIfTI file's sform or qform) and the link (an orientation a caller
// sends), so that both keep the same directions for the same matrix.
#pragma once

#include <array>
#include <cmath>
#include <optional>

// The columns of m (row-major, m[3 * row + column]) made unit length and
// orthogonal in order (Gram-Schmidt), so that a matrix with voxel sizes or a
// slight shear still names the sides it points to. None when a column is not
// finite or the columns are not independent.
inline std::optional<std::array<double, 9>> orthonormalAxes(const std::array<double, 9>& m) {
    std::array<double, 9> out{};
    for (int c = 0; c < 3; ++c) {
        double v[3] = {m[c], m[3 + c], m[6 + c]};
        for (int p = 0; p < c; ++p) {
            const double d = v[0] * out[p] + v[1] * out[3 + p] + v[2] * out[6 + p];
            for (int r = 0; r < 3; ++r) v[r] -= d * out[3 * r + p];
        }
        const double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (!std::isfinite(norm) || norm < 1e-12) return std::nullopt;
        for (int r = 0; r < 3; ++r) out[3 * r + c] = v[r] / norm;
    }
    return out;
}
