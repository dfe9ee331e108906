// Redisplay requests from the render state. Before the viewer's window
// exists there is nothing to redraw and a request does nothing.
#pragma once

// The viewer installs its redisplay call once the window exists.
void setRedisplayHandler(void (*handler)());
void requestRedisplay();
