// Scene changes that arrive while the volume is shown (or before it). Each
// operation that stores reals stores them only when every value it would
// store is finite, and otherwise changes nothing and answers false.
#pragma once

// Six floats a0, a1, b0, b1, c0, c1 in normalized volume coordinates: the
// pairs bound the volume's first index (z), second (y) and last (x).
bool copy_ML_clipping_box(const float* cb);

// A relative step: translation by (x, y, z) / 5, rotation by 5 (Rx, Ry, Rz)
// degrees, each in double precision and rounded once. Requests a redisplay.
// A step whose result is not finite (an input that is not, or an overflow
// such as 1e38 degrees) is not taken at all, nor one that would carry a
// component past its motion bound, farther from 0 than it is now.
bool copy_ML_volume_motion(float x, float y, float z, float Rx, float Ry, float Rz);

// How far relative steps may carry the view. Within them a float holds a
// step to a thousandth of a unit of translation (the volume spans 2) and to
// 1/16 of a degree, so a step and its opposite bring the view back; past
// them a single huge step would leave a view that no later step can undo
// (1e38 then -1e38 leaves 5e29). Both are far beyond any real use: at 1e4
// units the volume covers 2 pixels of the largest frame, and 1e6 degrees
// are 2,777 turns.
inline constexpr float kMotionTranslationBound = 1e4f;
inline constexpr float kMotionRotationBound = 1e6f;

// The background colour; its alpha is always 1.
bool copy_ML_background_color(float r, float g, float b);

// Accepted and ignored: the view is rebuilt from rotation and translation
// for every frame, so a matrix has nowhere to last.
void copy_ML_view_matrix(const float* vm);

// density, brightness, transferOffset and transferScale at once.
bool setRenderParameters(const float p[4]);

// Rotation (degrees) and translation of the view, absolutely: rx, ry, rz,
// tx, ty, tz.
bool setView(const float v[6]);

// Rotation (0, 0, 0) and translation (0, 0, -4).
void resetView();

// The voxel size along the volume's first, second and last index, each
// finite and above 0. With a volume stored, the box is recomputed from its
// dimensions and the new spacing (a clipping box is gone, as with a new
// volume); a spacing whose box would not be finite is refused.
bool setVoxelSpacing(const float s[3]);

// New image size: `width`, `height` and the launch grid, and a resize of the
// viewer's window once there is one.
void setFrameSize(unsigned int w, unsigned int h);
