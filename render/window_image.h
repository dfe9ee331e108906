// A picture put into the window through the X server's shared memory, past
// OpenGL. With software OpenGL (Mesa's llvmpipe), drawing any picture over
// the whole window (a scaled texture, a blit, glDrawPixels) costs more than
// rendering a reduced frame does, and its own buffer swap is such a put
// anyway; with a GPU's OpenGL the scaled texture costs next to nothing, and
// it stays.
#pragma once

#include <cstdint>

// Whether the current OpenGL context draws in software (its renderer is
// llvmpipe, softpipe or swrast).
bool softwareOpenGL();

// The pixels of a w x h image shared with the X server for the current
// window (rows from the top; blue, green, red and a spare byte in memory),
// made again when the size changes; nullptr when the window's visual has
// another layout or the server shares no memory with us (a remote display).
uint32_t* windowImagePixels(unsigned int w, unsigned int h);

// Puts the image at the window's top left corner and waits until the server
// has copied it (the pixels may then be written again).
bool putWindowImage();
