// A small RGBA frame scaled up to the window on the processor, with the
// linear filtering a texture drawn over the window would have: where the
// window system's OpenGL is software, drawing the scaled texture costs more
// than rendering the frame did.
#pragma once

#include <cstdint>

// Scales `src` (sw x sh pixels, rows from the bottom, 8-bit RGBA packed in
// 32 bits) to `dst` (dw x dh), each channel filtered linearly between the
// four nearest source pixels as a texture with clamped edges samples it at
// the centre of each window pixel. Weights are in 1/256ths and each pass
// rounds, so a channel is within 2 of the exact filter (the same size copies
// exactly). Rows are shared among the cores.
struct UpscaleLayout {
    bool bgra = false;     // red and blue swapped (the X server's order)
    bool topDown = false;  // rows written from the top (the X server's order)
};
void upscaleBilinear(const uint32_t* src, unsigned int sw, unsigned int sh, uint32_t* dst,
                     unsigned int dw, unsigned int dh, UpscaleLayout layout = {});
