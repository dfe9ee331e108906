/*
 * Keeps the title's parts in file-level state that the setters fill. windowTitle() joins them
 * through composeWindowTitle: a lost device's title wins outright. Otherwise the receiving note
 * takes the general note's place, added to the cue title or "Cirrovex".
 */
#include "render/window_title.h"

#include "render/frame_failure.h"
#include "render/orientation_cues.h"

namespace {
std::string g_note, g_receiving;
bool g_deviceLost = false;
}  // namespace

std::string composeWindowTitle(const std::string& base, const std::string& note, bool deviceLost) {
    if (deviceLost) return kDeviceLostTitle;
    return note.empty() ? base : base + " (" + note + ")";
}

std::string receivingNote(uint64_t arrived, uint64_t total) {
    // Clamped so that an overcount reads 100 and a total of 0 reads 0; for example, 3 of 4 bytes
    // gives 75.
    const uint64_t percent = total == 0 ? 0 : (arrived >= total ? 100 : arrived * 100 / total);
    return "receiving " + std::to_string(percent) + "%";
}

void setTitleNote(const std::string& note) { g_note = note; }
void setTitleReceiving(const std::string& note) { g_receiving = note; }
void setTitleDeviceLost() { g_deviceLost = true; }

std::string windowTitle() {
    return composeWindowTitle(cuesEnabled() ? cueTitle() : "Cirrovex",
                              g_receiving.empty() ? g_note : g_receiving, g_deviceLost);
}
