#include "render/window_title.h"

#include "render/frame_failure.h"
#include "render/orientation_cues.h"

namespace {
std::string g_note;
bool g_deviceLost = false;
}  // namespace

std::string composeWindowTitle(const std::string& base, const std::string& note, bool deviceLost) {
    if (deviceLost) return kDeviceLostTitle;
    return note.empty() ? base : base + " (" + note + ")";
}

void setTitleNote(const std::string& note) { g_note = note; }
void setTitleDeviceLost() { g_deviceLost = true; }

std::string windowTitle() {
    return composeWindowTitle(cuesEnabled() ? cueTitle() : "Cirrovex", g_note, g_deviceLost);
}
