#include "render/redisplay.h"

namespace {
void (*g_handler)() = nullptr;
void (*g_resize)(unsigned int, unsigned int) = nullptr;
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
