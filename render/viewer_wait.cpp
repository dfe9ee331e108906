// Waiting for input between idle passes. Kept apart from the viewer because
// Xlib's macros (Status, None) clash with the GPU layer's names.
#include <GL/glx.h>
#include <poll.h>

#include "render/viewer.h"

void waitForViewerInput(int fd, int timeoutMs) {
    Display* dpy = glXGetCurrentDisplay();
    // Events Xlib has already read sit in its queue, not on the socket.
    if (dpy && XPending(dpy) > 0) return;
    pollfd fds[2];
    nfds_t n = 0;
    if (dpy) fds[n++] = pollfd{ConnectionNumber(dpy), POLLIN, 0};
    if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
    poll(fds, n, timeoutMs);
}
