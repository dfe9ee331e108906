// What the viewer's cues say: the patient's side at each edge of the window
// when the volume's orientation is known, and the compositing mode and
// parameters for the window's title. Only the window shows them: frames read
// back (GetFrame[], the tools' files) come from the kernel's buffer alone.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "kernel/kernel_types.h"

// Columns: the patient (RAS+) directions of the volume's x, y and z axes,
// m[3 * row + column], unit and orthogonal (see orthonormal_axes.h); nullptr:
// unknown (no side letters). A new volume makes it unknown again: it belongs
// to the volume it came with.
void setCueOrientation(const double* orientation);
bool cueOrientationKnown();
std::optional<std::array<double, 9>> cueOrientation();

// Whether cues are shown: the title from the extended controls on, the side
// letters until the cue key turns them off.
void setCuesEnabled(bool on);
bool cuesEnabled();
void toggleSideLetters();
bool sideLettersShown();

enum class WindowEdge { Right, Top, Left, Bottom };

// The patient's side that `edge` of the picture looks towards, for the
// volume turned by `rotation` (degrees, as viewRotation): "R", "L", "A",
// "P", "S" or "I", with a second letter when the side is oblique (more than
// about 22 degrees off the first: "LA").
std::string sideAt(WindowEdge edge, float3 rotation);

// "Cirrovex: Shaded, density 0.30, brightness 1.30, offset 0.00, scale
// 1.00, jitter off, front to back": the render state in words.
std::string cueTitle();
