/*
 * Checks each scene change with allFinite before writing the render-state globals, and writes
 * nothing when refused. Relative motion is stepped in double precision and held to its bounds.
 * Spacing rebuilds the box only while a volume is stored. A frame size goes to the window's resize
 * handler, or straight to the image size without one. Only the motion step calls requestRedisplay
 * itself.
 */
#include "render/scene.h"

#include <cmath>
#include <optional>

#include "render/finite_values.h"
#include "render/frame.h"
#include "render/redisplay.h"
#include "render/render_state.h"
#include "render/step.h"
#include "render/voxel_box.h"

bool copy_ML_clipping_box(const float* cb) {
    if (!cb) return false;
    // The pairs are turned into x, y, z order (cb[4] and cb[5] bound x) and divided by box.scale;
    // a scale of 0.5 turns 0.4 into 0.8.
    const float3 lower = make_float3(cb[4], cb[2], cb[0]) / box.scale;
    const float3 upper = make_float3(cb[5], cb[3], cb[1]) / box.scale;
    const float corners[6] = {lower.x, lower.y, lower.z, upper.x, upper.y, upper.z};
    // The quotients are checked as well: finite inputs divided by a zero scale component would not
    // be finite.
    if (!allFinite(cb, 6) || !allFinite(corners, 6)) return false;
    box.min = lower;
    box.max = upper;
    return true;
}

namespace {

// A component may end beyond its bound only by moving no farther out.
bool withinMotionBound(float now, float next, float bound) {
    // With bound 1e4, a value going from 2e4 to 1.5e4 passes, since it moves inward.
    return std::fabs(next) <= bound || std::fabs(next) <= std::fabs(now);
}

}  // namespace

bool copy_ML_volume_motion(float x, float y, float z, float Rx, float Ry, float Rz) {
    const float now[6] = {viewTranslation.x, viewTranslation.y, viewTranslation.z,
                          viewRotation.x,    viewRotation.y,    viewRotation.z};
    const float next[6] = {
        steppedOnce(viewTranslation.x, static_cast<double>(x) / 5.0),
        steppedOnce(viewTranslation.y, static_cast<double>(y) / 5.0),
        steppedOnce(viewTranslation.z, static_cast<double>(z) / 5.0),
        steppedOnce(viewRotation.x, 5.0 * static_cast<double>(Rx)),
        steppedOnce(viewRotation.y, 5.0 * static_cast<double>(Ry)),
        steppedOnce(viewRotation.z, 5.0 * static_cast<double>(Rz)),
    };
    if (!allFinite(next, 6)) return false;
    for (int i = 0; i < 6; ++i)
        if (!withinMotionBound(now[i], next[i],
                               i < 3 ? kMotionTranslationBound : kMotionRotationBound))
            return false;
    viewTranslation = make_float3(next[0], next[1], next[2]);
    viewRotation = make_float3(next[3], next[4], next[5]);
    requestRedisplay();
    return true;
}

bool copy_ML_background_color(float r, float g, float b) {
    const float rgb[3] = {r, g, b};
    if (!allFinite(rgb, 3)) return false;
    bgcolor = make_float4(r, g, b, 1.0f);
    return true;
}

void copy_ML_view_matrix(const float* vm) { (void)vm; }

bool setRenderParameters(const float p[4]) {
    if (!allFinite(p, 4)) return false;
    density = p[0];
    brightness = p[1];
    transferOffset = p[2];
    transferScale = p[3];
    return true;
}

bool setView(const float v[6]) {
    if (!allFinite(v, 6)) return false;
    viewRotation = make_float3(v[0], v[1], v[2]);
    viewTranslation = make_float3(v[3], v[4], v[5]);
    return true;
}

void resetView() {
    viewRotation = make_float3(0.0f, 0.0f, 0.0f);
    viewTranslation = make_float3(0.0f, 0.0f, -4.0f);
}

bool setVoxelSpacing(const float s[3]) {
    if (!allFinite(s, 3) || !(s[0] > 0 && s[1] > 0 && s[2] > 0)) return false;
    // Without a volume only the spacing is kept; the next volume upload builds its box from it.
    if (d_volumeArray) {
        const std::optional<Box> next = boxForSpacing(volumeDims, s);
        if (!next) return false;
        box = *next;
    }
    for (int i = 0; i < 3; ++i) voxelSpacing[i] = s[i];
    return true;
}

void setFrameSize(unsigned int w, unsigned int h) {
    // False means no resize handler yet, so the image size and grid are set here.
    if (!requestResize(w, h)) setImageSize(w, h);
}
