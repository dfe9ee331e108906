// The host side of kernel/d_render.cuh, defined with it in d_render_launch.cu.
// The kernel's constants live in that file, and a __constant__ symbol is reachable only from its
// own translation unit (the library is built without relocatable device code), so the copies to
// them and the launch are made there too.
#pragma once

#include <cuda_runtime_api.h>

#include "platform/gpu/gpu_runtime.h"

namespace gpu::cuda {

// cudaFuncGetAttributes on d_render: fails when the current device has no
// code for it (an architecture the build left out) or cannot load it.
cudaError_t dRenderAttributes();

// Copies into c_invViewMatrix or c_box; bounds are checked by the caller.
Status copyKernelConstant(ConstantSymbol symbol, const void* src, size_t bytes, size_t offset);

// The texture objects d_render samples: the volume, the transfer function
// and the volume's texels (point filtering, texel coordinates). Ordered with
// launches on the default stream.
Status setKernelTextures(const cudaTextureObject_t objects[3]);

// What the gradient needs of the bound volume: texels per axis (1 for the
// stand-in of an unbound volume), its coordinates and its filter.
struct VolumeShape {
    int n[3];
    bool normalized;
    bool linear;
};

// d_render<<<grid, block, 0, 0>>> with the arguments in order, after the
// options beyond them (mode, jitter, the volume's shape, and the block row
// that the grid's first row of blocks renders) are in its constant memory;
// the result of the launch itself (the kernel runs on asynchronously).
Status launchDRender(dim3 grid, dim3 block, const RenderArgs& args, const VolumeShape& volume,
                     unsigned int firstBlockRow);

}  // namespace gpu::cuda
