// Kept apart: Xlib's macros (Status, None, Bool) clash with our names.
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <string>

// Whether an X server answers. The connection stays open for the life of the
// process: closing the last client makes an X server reset, and a window
// opened during the reset would fail.
bool xDisplayAvailable() {
    static Display* held = XOpenDisplay(nullptr);
    return held != nullptr;
}

// Whether an OpenGL context is current on this thread.
bool glContextCurrent() { return glXGetCurrentContext() != nullptr; }

// The title of the window whose context is current, as the window manager
// reads it ("" when none).
std::string currentWindowTitle() {
    Display* display = glXGetCurrentDisplay();
    if (!display) return "";
    XSync(display, False);
    char* name = nullptr;
    XFetchName(display, glXGetCurrentDrawable(), &name);
    const std::string title = name ? name : "";
    if (name) XFree(name);
    return title;
}
