// The viewer's frame loop, callable on its own for tests: the pixel buffer,
// the reshape and display callbacks and the kernel run of one frame.
#pragma once

void initPixelBuffer();
void reshape(int w, int h);
void display();
// False when the pixel buffer could not be mapped (the frame is skipped).
bool render();
