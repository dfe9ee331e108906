/*
 * Keeps the viewer's cue state in file-local globals: an optional volume-to-patient matrix,
 * whether cues are on, and whether side letters are wanted. sideAt undoes the view rotation on a
 * window edge's eye direction, applies the stored matrix and names the result by its largest
 * component, adding the second largest when the direction is oblique. Until setCueOrientation
 * stores a matrix, sideAt returns an empty string. cueTitle formats the render state for the
 * title.
 */
#include "render/orientation_cues.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>

#include "render/render_modes.h"
#include "render/render_state.h"

namespace {

std::optional<std::array<double, 9>> g_orientation;
bool g_enabled = false;
bool g_letters = true;

using Mat3 = std::array<std::array<double, 3>, 3>;

// Counter-clockwise about `axis`, looking from its positive end.
Mat3 rotationAbout(int axis, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    // i and j are the other two axes in cyclic order, so axis 2 gives i = 0 and j = 1, a turn in
    // the x-y plane.
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    Mat3 r{};
    for (int k = 0; k < 3; ++k) r[k][k] = 1.0;
    r[i][i] = c;
    r[i][j] = -s;
    r[j][i] = s;
    r[j][j] = c;
    return r;
}

Mat3 product(const Mat3& a, const Mat3& b) {
    Mat3 out{};
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q)
            for (int k = 0; k < 3; ++k) out[p][q] += a[p][k] * b[k][q];
    return out;
}

}  // namespace

void setCueOrientation(const double* orientation) {
    if (!orientation) {
        g_orientation.reset();
        return;
    }
    std::array<double, 9> m;
    for (int k = 0; k < 9; ++k) m[k] = orientation[k];
    g_orientation = m;
}

bool cueOrientationKnown() { return g_orientation.has_value(); }
std::optional<std::array<double, 9>> cueOrientation() { return g_orientation; }
void setCuesEnabled(bool on) { g_enabled = on; }
bool cuesEnabled() { return g_enabled; }
void toggleSideLetters() { g_letters = !g_letters; }
bool sideLettersShown() { return g_enabled && g_letters && g_orientation.has_value(); }

std::string sideAt(WindowEdge edge, float3 rotation) {
    if (!g_orientation) return "";
    // The eye sees the volume turned by Rz Ry Rx; an eye direction e lies
    // along (Rz Ry Rx)^T e in the volume and O times that in the patient.
    const Mat3 r = product(rotationAbout(2, rotation.z),
                           product(rotationAbout(1, rotation.y), rotationAbout(0, rotation.x)));
    // Right, up, left and down in eye space, in the order of WindowEdge.
    const double eye[4][3] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    const double* e = eye[static_cast<int>(edge)];
    double volume[3], patient[3];
    // Each volume[k] is column k of r dotted with e, which multiplies by the transpose and so
    // inverts the rotation.
    for (int k = 0; k < 3; ++k) volume[k] = r[0][k] * e[0] + r[1][k] * e[1] + r[2][k] * e[2];
    const std::array<double, 9>& o = *g_orientation;
    for (int k = 0; k < 3; ++k)
        patient[k] = o[3 * k] * volume[0] + o[3 * k + 1] * volume[1] + o[3 * k + 2] * volume[2];
    const char positive[3] = {'R', 'A', 'S'}, negative[3] = {'L', 'P', 'I'};
    int first = 0, second = -1;
    // `first` holds the index of the largest magnitude, and a tie keeps the lower index.
    for (int k = 1; k < 3; ++k)
        if (std::fabs(patient[k]) > std::fabs(patient[first])) first = k;
    for (int k = 0; k < 3; ++k)
        if (k != first && (second < 0 || std::fabs(patient[k]) > std::fabs(patient[second])))
            second = k;
    auto letter = [&](int k) { return patient[k] >= 0 ? positive[k] : negative[k]; };
    std::string side(1, letter(first));
    // tan(22.5 degrees): the side is nearer a diagonal than the axis.
    if (std::fabs(patient[second]) > 0.4142 * std::fabs(patient[first])) side += letter(second);
    return side;
}

std::string cueTitle() {
    char text[192];
    std::snprintf(text, sizeof text,
                  "Cirrovex: %s, density %.2f, brightness %.2f, offset %.2f, scale %.2f, jitter "
                  "%s, %s",
                  renderModeName(renderMode), static_cast<double>(density),
                  static_cast<double>(brightness), static_cast<double>(transferOffset),
                  static_cast<double>(transferScale), jitter ? "on" : "off",
                  frontToBack ? "front to back" : "back to front");
    return text;
}
