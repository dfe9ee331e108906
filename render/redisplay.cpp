#include "render/redisplay.h"

namespace {
void (*g_handler)() = nullptr;
}

void setRedisplayHandler(void (*handler)()) { g_handler = handler; }

void requestRedisplay() {
    if (g_handler) g_handler();
}
