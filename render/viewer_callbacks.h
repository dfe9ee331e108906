// The viewer's frame loop, callable on its own for tests: the pixel buffer,
// the reshape and display callbacks and the kernel run of one frame.
#pragma once

#include "platform/gpu/gpu_runtime.h"

void initPixelBuffer();
// Unregisters and deletes the pixel buffer while its context is current: the
// window's close callback (freeglut destroys the context before it ends the
// process) and `cleanup` when the window is still there.
void releasePixelBuffer();
void reshape(int w, int h);
void display();
// False when the pixel buffer could not be mapped or is shorter than the
// frame: the frame is skipped, with one line for a run of skipped frames.
bool render();

// The window's view matrix (OpenGL's rounding) into invViewMatrix.
void buildWindowViewMatrix();
// Copies a whole frame from device memory into the pixel buffer (none: the
// buffer keeps what it holds) and draws the buffer into the window.
bool showFrame(const void* d_frame);

// Sets the window's title to windowTitle() when it differs from the shown one.
void showWindowTitle();
// Says why a frame did not render: a lost device once (title and standard
// error), any other failure once for a run of them. Returns false.
bool frameFailed(gpu::Status status);
