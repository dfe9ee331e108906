// Kept apart: Xlib's macros (Status, None, Bool) clash with our names.
#include <GL/glx.h>
#include <X11/Xlib.h>

// Whether an X server answers. The connection stays open for the life of the
// process: closing the last client makes an X server reset, and a window
// opened during the reset would fail.
bool xDisplayAvailable() {
    static Display* held = XOpenDisplay(nullptr);
    return held != nullptr;
}

// Whether an OpenGL context is current on this thread.
bool glContextCurrent() { return glXGetCurrentContext() != nullptr; }
