// The viewer's idle pass: answers calls from the link between frames.
#pragma once

// Reads one packet when one is waiting and dispatches it if it is a call
// (then asks for a redisplay); with nothing waiting it waits a few
// milliseconds for the link or the window, so an idle viewer does not spin.
// Clears linkAbort on every pass.
void idle();

// The extended program's pass: answers every packet already complete on the
// link, one after another as `idle` would, for up to about 20 ms, and asks
// for one redisplay after them, so that a burst of calls costs one frame.
void idleBurst();
