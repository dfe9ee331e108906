// A GLUT window with OpenGL 2 and pixel-buffer objects for tests that draw;
// false when no X server answers or the context lacks them.
#pragma once

#include <string>

bool openTestWindow(const char* title, int w, int h);

// Whether an OpenGL context is current on this thread.
bool glContextCurrent();

// The title of the window whose context is current ("" when none).
std::string currentWindowTitle();
