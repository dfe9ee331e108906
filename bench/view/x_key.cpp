// Kept apart: Xlib's macros (Status, None) clash with the GPU layer's names.
#include <GL/glx.h>
#include <X11/keysym.h>

#include <initializer_list>

// Sends a key press and release to the current GLX window, as a synthetic
// event through the X server (the way xdotool --window does).
bool sendKeyToCurrentWindow(char key) {
    Display* dpy = glXGetCurrentDisplay();
    const Window win = glXGetCurrentDrawable();
    if (!dpy || !win) return false;
    const KeySym sym = key == '=' ? XK_equal : static_cast<KeySym>(key);
    XKeyEvent e{};
    e.display = dpy;
    e.window = win;
    e.root = DefaultRootWindow(dpy);
    e.same_screen = True;
    e.keycode = XKeysymToKeycode(dpy, sym);
    for (int type : {KeyPress, KeyRelease}) {
        e.type = type;
        XSendEvent(dpy, win, True, KeyPressMask | KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
    }
    XFlush(dpy);
    return true;
}
