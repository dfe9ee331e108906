// The frame a call asks for (GetFrame[]): the current state at the size
// calls get, top row first, rendered in bands with `between` after each so
// that a long one can be stopped, and kept with its key so that asking again
// with nothing changed renders nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "render/frame.h"

// Points `frame` at the pixels (height x width x 4) and sets `w` and `h`.
// When `between` stops the frame, `*stopped` is set, nothing is kept and the
// render state is as before.
gpu::Status callFrame(const std::vector<uint8_t>*& frame, unsigned int& w, unsigned int& h,
                      BetweenBands between, bool* stopped);

// How many frames callFrame rendered (rather than reused); for tests.
unsigned long callFramesRendered();
