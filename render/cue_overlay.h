// The viewer's cues drawn over the picture in the window (see
// orientation_cues.h): called once per displayed frame.
#pragma once

// Draws the side letters at the window's edges over the picture just drawn
// and sets the window's title to the render state; does nothing while cues
// are off.
void drawCueOverlay();
