// Requests from the render state to the viewer's window: a redisplay, and a
// new size. Before the window exists there is nothing to redraw or resize
// and a request does nothing.
#pragma once

// The viewer installs its redisplay call once the window exists.
void setRedisplayHandler(void (*handler)());
void requestRedisplay();

// The viewer installs its resize call once the window exists: it takes the
// new size for the frames at once and asks the window system for it.
void setResizeHandler(void (*handler)(unsigned int w, unsigned int h));
// False when there is no window to resize.
bool requestResize(unsigned int w, unsigned int h);
