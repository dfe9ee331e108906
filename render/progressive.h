// The extended window's frame loop: while the view moves, frames reduced to
// fit a time budget and drawn scaled; once input pauses, the full frame,
// rendered in bands between which the window's events and the link's calls
// are handled, and shown only when complete. The full frame is the plain
// loop's frame to the bit. Nothing is rendered again while the render state
// is unchanged.
#pragma once

#include <cstdint>

struct ProgressiveSettings {
    bool reduced = true;          // reduced frames while the view moves
    double budgetMs = 25.0;       // what a reduced frame (and a band) may take
    double maxScale = 8.0;        // the coarsest reduction, per side
    double refineDelayMs = 40.0;  // quiet time after the last change before the full frame
    bool stats = false;           // one line per drawn frame on the standard error stream
};

// Turns the loop on (the extended program) with these settings; off, the
// window draws every frame whole, as the plain program does.
void useProgressiveFrames(const ProgressiveSettings& settings);
bool progressiveFrames();
ProgressiveSettings& progressiveSettings();

// The display callback's work while the loop is on.
void progressiveDisplay();

// True while the loop has a frame to go on with (a band to render, or a
// full frame due): the idle pass must not wait for input then.
bool progressiveBusy();

// From the idle pass: asks for the frame that has come due (the full one
// after a pause). Returns true when it asked.
bool progressivePoll();

// The pixel buffer was made anew (a resize): what it held is gone.
void progressiveBufferLost();

// A call asked for a new window size: the window is drawn again once the
// window system has had time to give it.
void progressiveResized();

// The key that turns reduced frames off and on again.
void toggleReducedFrames();

// From the link, between passes: `arrived` of an expression of `total`
// bytes are in (total 0: none is arriving). One that takes long is named in
// the window's title until it is complete.
void progressiveReceiving(uint64_t arrived, uint64_t total);
