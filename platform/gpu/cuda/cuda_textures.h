// Texture objects for the two registered textures.
//
// CUDA 13 has no texture references, so the settings the program keeps in
// gpu::TextureReference are turned into texture objects at launch time. An
// object is rebuilt only when its settings or its bound array changed since
// the last launch, so a filter toggle takes effect at the next frame without
// rebinding, and an unchanged frame creates nothing.
#pragma once

#include <cuda_runtime_api.h>

#include "platform/gpu/gpu_runtime.h"

namespace gpu::cuda {

// The objects for the volume (textures[0]) and the transfer function
// (textures[1]) with the settings in force now, then one that reads the
// volume's array by point filtering at texel coordinates (for the shading
// gradient's texels). An unbound texture reads zeros: it gets an object over
// a one-element array of zeros, as the CPU backend reads zeros for it.
Status prepareTextures(const ModuleRegistration& module, cudaTextureObject_t objects[3]);

// Drops every object that reads `array`; called before the array is freed,
// so a later array at the same address never meets a stale object.
void forgetArray(cudaArray_t array);

}  // namespace gpu::cuda
