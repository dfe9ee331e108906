// The viewer's mouse and keyboard controls: each edits the render state and
// asks for a frame; the next frame picks the new values up.
#pragma once

void keyboard(unsigned char key, int x, int y);
void mouse(int button, int state, int x, int y);
void motion(int x, int y);
