#include "tools/patient_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/orthonormal_axes.h"

namespace cvx {

namespace {

struct NamedView {
    std::string_view name;
    // Rows: the patient directions that become the eye's x (right), y (up)
    // and z (towards the viewer); each a rotation, so nothing is mirrored.
    int rows[3][3];
};

constexpr NamedView kViews[] = {
    {"anterior", {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
    {"posterior", {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
    {"left", {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}}},
    {"right", {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
    {"superior", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {"inferior", {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
};

const NamedView* findView(std::string_view name) {
    for (const NamedView& v : kViews) {
        if (v.name == name) return &v;
    }
    return nullptr;
}

double det(const Orientation& m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

}  // namespace

std::optional<Orientation> orientationFromMatrix(const std::array<double, 9>& m) {
    return orthonormalAxes(m);
}

bool isNamedView(std::string_view name) { return findView(name) != nullptr; }

std::string_view namedViewList() { return "anterior, posterior, left, right, superior, inferior"; }

bool leftHanded(const Orientation& o) { return det(o) < 0.0; }

Orientation mirroredX(const Orientation& o) {
    Orientation m = o;
    for (int r = 0; r < 3; ++r) m[3 * r] = -m[3 * r];
    return m;
}

void reverseRows(uint8_t* bytes, const int dims[3]) {
    const size_t rows = size_t(dims[0]) * size_t(dims[1]), n = size_t(dims[2]);
    for (size_t r = 0; r < rows; ++r) std::reverse(bytes + r * n, bytes + (r + 1) * n);
}

std::array<float, 3> namedViewRotation(std::string_view name,
                                       const std::optional<Orientation>& orientation) {
    const NamedView* view = findView(name);
    if (!view) return {0.0f, 0.0f, 0.0f};
    const Orientation axes = orientation ? *orientation : Orientation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    // r = (eye from patient) (patient from volume) = Rz(rz) Ry(ry) Rx(rx).
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = view->rows[i][0] * axes[j] + view->rows[i][1] * axes[3 + j] +
                      view->rows[i][2] * axes[6 + j];
    const double s = std::clamp(-r[2][0], -1.0, 1.0);
    double rx, rz;
    if (std::fabs(s) < 1.0 - 1e-9) {
        rx = std::atan2(r[2][1], r[2][2]);
        rz = std::atan2(r[1][0], r[0][0]);
    } else {  // ry = +-90 degrees: only rx -+ rz is fixed; rz = 0
        rx = std::atan2(-r[1][2], r[1][1]);
        rz = 0.0;
    }
    // Rounded as the client rounds, so that both give the same view.
    auto angle = [](double a) {
        return static_cast<float>(std::round(degrees(a) * 1e9) / 1e9 + 0.0);
    };
    return {angle(rx), angle(std::asin(s)), angle(rz)};
}

}  // namespace cvx
