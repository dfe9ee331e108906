// Serving with no window: the headless program answers calls until the link
// ends or a terminate message arrives, and renders only for GetFrame[].
#pragma once

// Serves the link in `ml_link` through the installed table. Resume packets
// are refused as while serving before a window; other packets get no reply.
// Returns when a terminate message came (linkDone is set) or the link ended or
// failed.
void serveHeadless();

// Between the bands of a long frame for a call: reads the link's messages
// and looks for Escape in the window (which ends the program); false once
// an abort or a terminate message has come, which stops the frame.
bool callFrameGoesOn();

// The headless program's whole run once its functions are installed: a note
// when there is no device, serveHeadless(), then the clean-up the viewer
// would do at exit. Shared by `cirrovex --headless` and cirrovex-headless.
void runHeadless();
