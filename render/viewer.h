// The viewer: one GLUT window that shows the render state, redrawn on
// request, with the mouse and keyboard controls.
#pragma once

// Opens the window and runs the frame loop for the rest of the process's
// life. Returns 1 at once (after an alert) when there is no device to render
// on; the loop itself never returns.
int volumeRender(int argc, char** argv);

// The idle callback that volumeRender registers. The installable program
// sets its link poll here before calling volumeRender; by default the idle
// pass only waits briefly for window events, so an idle window uses no core.
void setViewerIdle(void (*idle)());

// How the viewer tells the user what it cannot show in a window (no device
// to render on). By default the message goes to the standard error stream;
// the installable program sends it as a link alert.
void setViewerAlert(void (*alert)(const char* message));

// Runs at the end of `cleanup`, after the GPU resources are released; the
// installable program closes its link here. Nothing by default.
void setViewerTeardown(void (*teardown)());

// Waits until the window system has events, `fd` (when not negative) is
// readable, or `timeoutMs` milliseconds have passed, whichever comes first.
// An idle callback calls this when it has nothing to do.
void waitForViewerInput(int fd, int timeoutMs);

// True when the user pressed Escape in the window (that press is taken out
// of the window's events); for work that holds the loop, such as a long
// frame for a call, which ends the program then.
bool escapeWaiting();

// The atexit handler: frees the GPU arrays and the pixel buffer, then runs
// the teardown hook.
void cleanup();
