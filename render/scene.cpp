#include "render/scene.h"

#include "render/redisplay.h"
#include "render/render_state.h"
#include "render/step.h"

void copy_ML_clipping_box(const float* cb) {
    if (!cb) return;
    const float3 lower = make_float3(cb[4], cb[2], cb[0]);
    const float3 upper = make_float3(cb[5], cb[3], cb[1]);
    box.min = lower / box.scale;
    box.max = upper / box.scale;
}

void copy_ML_volume_motion(float x, float y, float z, float Rx, float Ry, float Rz) {
    viewTranslation.x = steppedOnce(viewTranslation.x, static_cast<double>(x) / 5.0);
    viewTranslation.y = steppedOnce(viewTranslation.y, static_cast<double>(y) / 5.0);
    viewTranslation.z = steppedOnce(viewTranslation.z, static_cast<double>(z) / 5.0);
    viewRotation.x = steppedOnce(viewRotation.x, 5.0 * static_cast<double>(Rx));
    viewRotation.y = steppedOnce(viewRotation.y, 5.0 * static_cast<double>(Ry));
    viewRotation.z = steppedOnce(viewRotation.z, 5.0 * static_cast<double>(Rz));
    requestRedisplay();
}

void copy_ML_background_color(float r, float g, float b) { bgcolor = make_float4(r, g, b, 1.0f); }

void copy_ML_view_matrix(const float* vm) { (void)vm; }
