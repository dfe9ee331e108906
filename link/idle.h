// The viewer's idle pass: answers at most one call from the link per pass.
#pragma once

// Reads one packet when one is waiting and dispatches it if it is a call
// (then asks for a redisplay); with nothing waiting it waits a few
// milliseconds for the link or the window, so an idle viewer does not spin.
// Clears MLAbort on every pass.
void idle();
