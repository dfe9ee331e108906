// Waiting for input between idle passes. Kept apart from the viewer because
// Xlib's macros (Status, None) clash with the GPU layer's names.
#include <GL/glx.h>
#include <X11/keysym.h>
#include <poll.h>

#include "render/progressive.h"
#include "render/viewer.h"

namespace {

Bool isEscapePress(Display*, XEvent* e, XPointer) {
    return e->type == KeyPress && XLookupKeysym(&e->xkey, 0) == XK_Escape;
}

}  // namespace

bool escapeWaiting() {
    Display* dpy = glXGetCurrentDisplay();
    if (!dpy) return false;
    XEvent e;
    // Takes out only the Escape press: every other event stays for the loop.
    return XCheckIfEvent(dpy, &e, isEscapePress, nullptr);
}

void waitForViewerInput(int fd, int timeoutMs) {
    Display* dpy = glXGetCurrentDisplay();
    // Events Xlib has already read sit in its queue, not on the socket.
    if (dpy && XPending(dpy) > 0) return;
    // A frame under way or due goes on at once.
    if (progressiveBusy()) return;
    pollfd fds[2];
    nfds_t n = 0;
    if (dpy) fds[n++] = pollfd{ConnectionNumber(dpy), POLLIN, 0};
    if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
    poll(fds, n, timeoutMs);
}
