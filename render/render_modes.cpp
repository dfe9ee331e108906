/*
 * Modes and names meet by index into one table, so naming, parsing and stepping all follow the
 * enumeration's order.
 */
#include "render/render_modes.h"

#include <iterator>

namespace {

// In the order of the enumeration, which is the key's order.
constexpr const char* kNames[] = {"Composite", "MaximumIntensity", "Shaded"};
constexpr int kModes = static_cast<int>(std::size(kNames));

}  // namespace

// The modulo keeps a value past the table inside it: 3 names Composite.
const char* renderModeName(RenderMode mode) { return kNames[static_cast<int>(mode) % kModes]; }

bool renderModeFromName(std::string_view name, RenderMode& mode) {
    for (int i = 0; i < kModes; ++i) {
        if (name == kNames[i]) {
            mode = static_cast<RenderMode>(i);
            return true;
        }
    }
    return false;
}

RenderMode nextRenderMode(RenderMode mode) {
    return static_cast<RenderMode>((static_cast<int>(mode) + 1) % kModes);
}
