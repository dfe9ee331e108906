// The view matrix in software, for frames drawn without OpenGL: the same
// matrix the viewer builds on the modelview stack, M = Rx(-rx) Ry(-ry)
// Rz(-rz) T(-t), in double precision and rounded once.
#pragma once

#include "kernel/vector_types.h"

// Rows 0 to 2 of M, row by row (entry (r, c) at 4r + c).
void buildViewMatrix(float3 rotationDegrees, float3 translation, float out[12]);

// Rows 0 to 2 of a 4x4 matrix that OpenGL returns column by column.
void viewMatrixFromColumnMajor(const float m[16], float out[12]);
