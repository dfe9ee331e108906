// The CUDA backend's operations, one group per file; cuda_backend.cpp gathers
// them into gpu::cudaBackend. Internal to platform/gpu/cuda.
#pragma once

#include <cuda_runtime_api.h>

#include "platform/gpu/backend.h"

namespace gpu::cuda {

// cuda_device.cpp
Status getDeviceCount(int* count);
Status getDeviceProperties(DeviceProp* prop, int device);
// Of the current device, the one the probe chose.
Status getTextureLimits(TextureLimits* limits);

// cuda_memory.cpp
Status allocArray(Array* array);
void releaseArray(Array* array);
Status mallocHost(void** ptr, size_t bytes);
Status freeHost(void* ptr);
Status memcpy3D(const Memcpy3DParms& p);
Status memcpyToArray(Array* dst, size_t wOffset, size_t hOffset, const void* src, size_t bytes,
                     MemcpyKind kind);
Status deviceMalloc(void** ptr, size_t bytes);
Status deviceFree(void* ptr);
Status copyBytes(void* dst, const void* src, size_t bytes, MemcpyKind kind);
Status setBytes(void* devPtr, int value, size_t bytes);

// The storage of an array made by this backend.
inline cudaArray_t arrayHandle(const Array& a) { return static_cast<cudaArray_t>(a.handle); }

// cuda_interop.cpp
Status registerPixelBuffer(unsigned int buffer);
Status unregisterPixelBuffer(unsigned int buffer);
Status mapPixelBuffer(void** devPtr, size_t* bytes, unsigned int buffer);
Status unmapPixelBuffer(unsigned int buffer);

// cuda_launch.cpp
Status copyToSymbol(ConstantSymbol symbol, const void* src, size_t bytes, size_t offset);
Status launchRender(dim3 grid, dim3 block, const RenderArgs& args, unsigned int firstBlockRow);

// cuda_textures.cpp
void releaseTextures();

}  // namespace gpu::cuda
