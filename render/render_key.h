// What a frame depends on, as bits: two frames rendered with equal keys are
// equal, so a frame kept with its key is reused while the key holds.
#pragma once

#include <array>
#include <cstdint>

struct RenderKey {
    std::array<uint32_t, 44> bits{};
    bool operator==(const RenderKey&) const = default;
};

// The key of the frame the render state asks for now, at the current image
// size. `viewSource` tells apart frames whose view matrix is built another
// way (the window's OpenGL one or the software one).
RenderKey currentRenderKey(const void* viewSource);
