// The render state's start values, put back between tests and between fuzz inputs so that
// each one starts as the program does. Uploads and the backend are left to the caller.
#pragma once

#include "render/orientation_cues.h"
#include "render/render_state.h"

inline void resetRenderState() {
    setLinearFiltering(true);
    initCuda();
    density = 0.05f;
    brightness = 1.0f;
    transferOffset = 0.0f;
    transferScale = 1.0f;
    viewRotation = make_float3(0, 0, 0);
    viewTranslation = make_float3(0, 0, -4);
    bgcolor = make_float4(1, 1, 1, 0);
    box = Box{{-1, -1, -1}, {1, 1, 1}, {1, 1, 1}};
    for (float& s : voxelSpacing) s = 1.0f;
    renderMode = RenderMode::Composite;
    jitter = false;
    frontToBack = false;
    transferRange = kern::TransferRange{};
    setCueOrientation(nullptr);
}
