/*
 * Keeps the viewer's callbacks as plain function pointers, null until installed, so each request
 * does nothing (or answers false) first; also keeps the last asked and given window sizes.
 */
#include "render/redisplay.h"

#include "render/render_state.h"

namespace {
void (*g_handler)() = nullptr;
void (*g_resize)(unsigned int, unsigned int) = nullptr;
bool (*g_escape)() = nullptr;
unsigned int g_askedW = 0, g_askedH = 0, g_givenW = 0, g_givenH = 0;
}  // namespace

void setRedisplayHandler(void (*handler)()) { g_handler = handler; }

void requestRedisplay() {
    if (g_handler) g_handler();
}

void setResizeHandler(void (*handler)(unsigned int w, unsigned int h)) { g_resize = handler; }

bool requestResize(unsigned int w, unsigned int h) {
    if (!g_resize) return false;
    g_resize(w, h);
    return true;
}

void noteWindowRequest(unsigned int w, unsigned int h, unsigned int cw, unsigned int ch) {
    g_askedW = w;
    g_askedH = h;
    g_givenW = cw;
    g_givenH = ch;
}

void callFrameSize(unsigned int& w, unsigned int& h) {
    const bool clamped = g_askedW != g_givenW || g_askedH != g_givenH;
    // Asked 4000 x 3000 and given 1920 x 1080: while the image stays 1920 x 1080, calls see 4000 x
    // 3000; any other image size is reported as it is.
    if (clamped && width == g_givenW && height == g_givenH) {
        w = g_askedW;
        h = g_askedH;
    } else {
        w = width;
        h = height;
    }
}

void setEscapeProbe(bool (*probe)()) { g_escape = probe; }

bool escapePressed() { return g_escape && g_escape(); }
