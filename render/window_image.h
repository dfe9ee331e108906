// A picture put into the window through the X server, past OpenGL. With
// software OpenGL (Mesa's llvmpipe), drawing any picture over the whole
// window (a scaled texture, a blit, glDrawPixels) costs more than rendering a
// reduced frame does, and its own swap is such a put anyway; with a GPU's
// OpenGL the scaled texture costs next to nothing, and it stays.
#pragma once

#include <cstdint>

// Whether the current OpenGL context draws in software (its renderer is
// llvmpipe, softpipe or swrast).
bool softwareOpenGL();

// Whether the current window takes 32-bit pixels laid out as blue, green,
// red and a spare byte in memory (a 24- or 32-bit true colour visual on a
// server of the same byte order), the layout putWindowImage sends.
bool windowTakesBgrx();

// Puts w x h pixels (rows from the top, blue, green, red, spare in memory)
// at the window's top left corner; false when it could not.
bool putWindowImage(const uint32_t* pixels, unsigned int w, unsigned int h);
