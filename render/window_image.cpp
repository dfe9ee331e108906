#include "render/window_image.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <initializer_list>

bool softwareOpenGL() {
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!renderer) return false;
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (std::strstr(renderer, name)) return true;
    return false;
}

bool windowTakesBgrx() {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable window = glXGetCurrentDrawable();
    if (!display || !window) return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a) || !a.visual) return false;
    const bool littleEndian = [] {
        const uint32_t one = 1;
        unsigned char first;
        std::memcpy(&first, &one, 1);
        return first == 1;
    }();
    return (a.depth == 24 || a.depth == 32) && a.visual->red_mask == 0xff0000 &&
           a.visual->green_mask == 0xff00 && a.visual->blue_mask == 0xff &&
           (ImageByteOrder(display) == LSBFirst) == littleEndian;
}

bool putWindowImage(const uint32_t* pixels, unsigned int w, unsigned int h) {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable window = glXGetCurrentDrawable();
    if (!display || !window || w == 0 || h == 0) return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a)) return false;
    // The image only borrows the pixels: its data pointer is taken back
    // before it is destroyed.
    XImage* image = XCreateImage(display, a.visual, static_cast<unsigned int>(a.depth), ZPixmap, 0,
                                 const_cast<char*>(reinterpret_cast<const char*>(pixels)), w, h, 32,
                                 static_cast<int>(w * 4));
    if (!image) return false;
    // A context of the window's own depth, made once per window.
    static GLXDrawable gcWindow = 0;
    static GC gc = nullptr;
    if (gcWindow != window || !gc) {
        if (gc) XFreeGC(display, gc);
        gc = XCreateGC(display, window, 0, nullptr);
        gcWindow = window;
    }
    XPutImage(display, window, gc, image, 0, 0, 0, 0, w, h);
    image->data = nullptr;
    XDestroyImage(image);
    XFlush(display);
    return true;
}
