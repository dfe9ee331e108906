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

// The window cannot be larger than the screen: the viewer notes a size asked
// for (w x h) and what the window was given of it (cw x ch).
void noteWindowRequest(unsigned int w, unsigned int h, unsigned int cw, unsigned int ch);
// The size of the frames that calls get (and report): the size last asked
// for while the window keeps what it was given of it, else the image size.
void callFrameSize(unsigned int& w, unsigned int& h);

// Whether the user asked to end the program from the window (Escape) while
// a long piece of work holds the loop; the viewer installs its probe.
void setEscapeProbe(bool (*probe)());
bool escapePressed();
