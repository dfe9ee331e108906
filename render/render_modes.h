// The compositing modes by name: as the link and the state report them, and
// the order the mode key steps through.
#pragma once

#include <string_view>

#include "kernel/kernel_types.h"

// "Composite", "MaximumIntensity" or "Shaded".
const char* renderModeName(RenderMode mode);

// The mode of one of those names; false for any other text.
bool renderModeFromName(std::string_view name, RenderMode& mode);

// Composite, MaximumIntensity, Shaded, then Composite again.
RenderMode nextRenderMode(RenderMode mode);
