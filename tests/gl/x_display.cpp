// Kept apart: Xlib's macros (Status, None, Bool) clash with our names.
#include <X11/Xlib.h>

bool xDisplayAvailable() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    XCloseDisplay(d);
    return true;
}
