// The window's title, composed in one place from what each part of the
// viewer has to say: the render state (extended cues), a note on a long
// frame's progress, and a lost device, which outranks both.
#pragma once

#include <string>

// The title for these parts: `deviceLost` gives the lost device's title
// alone; otherwise `base` (the render state, or "Cirrovex") followed by
// " (note)" when there is a note.
std::string composeWindowTitle(const std::string& base, const std::string& note, bool deviceLost);

// The viewer's parts, set by whoever knows them; windowTitle() composes
// them with the render state when the cues are on.
void setTitleNote(const std::string& note);
void setTitleDeviceLost();
std::string windowTitle();
