// The viewer's mouse and keyboard controls: each edits the render state and
// asks for a frame; the next frame picks the new values up.
#pragma once

void keyboard(unsigned char key, int x, int y);
// The extended input: `r` resets the view, `m` steps to the next compositing
// mode, `j` turns ray jitter on or off, `o` shows or hides the side letters,
// the wheel moves along the line of sight; and the cues (the render state in
// the title). Off unless turned on, so the plain program keeps its bindings.
void setExtendedControls(bool on);
void mouse(int button, int state, int x, int y);
void motion(int x, int y);
