// The window's title, composed in one place from what each part of the
// viewer has to say: the render state (extended cues), a note on what the
// program is doing (receiving a volume, building its tables, a long frame's
// progress), and a lost device, which outranks all of them.
#pragma once

#include <cstdint>
#include <string>

// The title for these parts: `deviceLost` gives the lost device's title
// alone; otherwise `base` (the render state, or "Cirrovex") followed by
// " (note)" when there is a note.
std::string composeWindowTitle(const std::string& base, const std::string& note, bool deviceLost);

// The note while an expression of `total` bytes arrives, `arrived` of them
// in: "receiving 40%".
std::string receivingNote(uint64_t arrived, uint64_t total);

// The viewer's parts, set by whoever knows them; windowTitle() composes
// them with the render state when the cues are on. A volume arriving is
// named before the frame under way (the two happen together: the link is
// read between a frame's bands).
void setTitleNote(const std::string& note);
void setTitleReceiving(const std::string& note);
void setTitleDeviceLost();
std::string windowTitle();
