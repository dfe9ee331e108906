// Scene changes that arrive while the volume is shown (or before it).
#pragma once

// Six floats a0, a1, b0, b1, c0, c1 in normalized volume coordinates: the
// pairs bound the volume's first index (z), second (y) and last (x).
void copy_ML_clipping_box(const float* cb);

// A relative step: translation by (x, y, z) / 5, rotation by 5 (Rx, Ry, Rz)
// degrees, each in double precision and rounded once. Requests a redisplay.
void copy_ML_volume_motion(float x, float y, float z, float Rx, float Ry, float Rz);

// The background colour; its alpha is always 1.
void copy_ML_background_color(float r, float g, float b);

// Accepted and ignored: the view is rebuilt from rotation and translation
// for every frame, so a matrix has nowhere to last.
void copy_ML_view_matrix(const float* vm);
