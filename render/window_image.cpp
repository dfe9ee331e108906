/*
 * Lets frames drawn without OpenGL reach the window through an X shared-memory image that matches
 * the current GLX drawable: the caller writes its pixels, then putWindowImage sends them. The one
 * image in g is reused while the drawable and size stay the same. A new size releases it and makes
 * another, and a drawable where making one failed is not tried again.
 */
#include "render/window_image.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <initializer_list>

namespace {

struct SharedImage {
    Display* display = nullptr;
    GLXDrawable window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    unsigned int w = 0, h = 0;
    bool failed = false;  // no shared image for this window: not tried again
} g;

bool g_attachFailed = false;
int attachError(Display*, XErrorEvent*) {
    g_attachFailed = true;
    return 0;
}

// The server detaches first and XSync waits for it before the segment is unmapped here, so the
// server never reads unmapped memory. The GC is kept for the next image.
void release() {
    if (g.image) {
        XShmDetach(g.display, &g.shm);
        XSync(g.display, False);
        XDestroyImage(g.image);
        shmdt(g.shm.shmaddr);
        g.image = nullptr;
    }
}

// True for a 24- or 32-bit visual with red, green and blue in pixel bytes 2, 1 and 0, and a server
// byte order equal to the host's, so a uint32_t written here is the same pixel to the server.
bool bgrxVisual(const XWindowAttributes& a, Display* display) {
    const uint32_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    const bool littleEndian = first == 1;
    return a.visual && (a.depth == 24 || a.depth == 32) && a.visual->red_mask == 0xff0000 &&
           a.visual->green_mask == 0xff00 && a.visual->blue_mask == 0xff &&
           (ImageByteOrder(display) == LSBFirst) == littleEndian;
}

bool make(Display* display, GLXDrawable window, unsigned int w, unsigned int h) {
    XWindowAttributes a;
    if (!XShmQueryExtension(display) || !XGetWindowAttributes(display, window, &a) ||
        !bgrxVisual(a, display))
        return false;
    XImage* image = XShmCreateImage(display, a.visual, static_cast<unsigned int>(a.depth), ZPixmap,
                                    nullptr, &g.shm, w, h);
    if (!image) return false;
    // Rows must be exactly 4w bytes with no padding, so callers can index the pixels as w*h
    // uint32_t values.
    if (image->bits_per_pixel != 32 || image->bytes_per_line != static_cast<int>(w * 4)) {
        XDestroyImage(image);
        return false;
    }
    g.shm.shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * h, IPC_CREAT | 0600);
    if (g.shm.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    g.shm.shmaddr = image->data = static_cast<char*>(shmat(g.shm.shmid, nullptr, 0));
    g.shm.readOnly = True;
    // A server elsewhere cannot attach the segment: its error must not end
    // the program.
    g_attachFailed = false;
    // This sync sends earlier errors to the previous handler; the later one makes any attach error
    // arrive while attachError is installed.
    XSync(display, False);
    auto* before = XSetErrorHandler(attachError);
    const bool attached =
        g.shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &g.shm);
    XSync(display, False);
    XSetErrorHandler(before);
    // Gone once both sides have let go of it.
    shmctl(g.shm.shmid, IPC_RMID, nullptr);
    if (!attached || g_attachFailed) {
        if (g.shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(g.shm.shmaddr);
        // Cleared so XDestroyImage does not free the segment's memory.
        image->data = nullptr;
        XDestroyImage(image);
        return false;
    }
    g.image = image;
    if (!g.gc || g.window != window) {
        if (g.gc) XFreeGC(display, g.gc);
        g.gc = XCreateGC(display, window, 0, nullptr);
    }
    g.display = display;
    g.window = window;
    g.w = w;
    g.h = h;
    return true;
}

}  // namespace

bool softwareOpenGL() {
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!renderer) return false;
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (std::strstr(renderer, name)) return true;
    return false;
}

uint32_t* windowImagePixels(unsigned int w, unsigned int h) {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable window = glXGetCurrentDrawable();
    if (!display || !window || w == 0 || h == 0) return nullptr;
    // A failure is remembered per drawable: a new size is not retried on it, but another drawable
    // is.
    if (g.failed && g.window == window) return nullptr;
    if (g.image && g.window == window && g.w == w && g.h == h)
        return reinterpret_cast<uint32_t*>(g.image->data);
    release();
    if (!make(display, window, w, h)) {
        g.failed = true;
        g.window = window;
        return nullptr;
    }
    g.failed = false;
    return reinterpret_cast<uint32_t*>(g.image->data);
}

bool putWindowImage() {
    if (!g.image) return false;
    // Syncing waits until the server has read the segment, so the caller can then write the next
    // frame into it.
    XShmPutImage(g.display, g.window, g.gc, g.image, 0, 0, 0, 0, g.w, g.h, False);
    XSync(g.display, False);
    return true;
}
