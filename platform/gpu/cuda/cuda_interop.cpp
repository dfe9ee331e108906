// The window's pixel buffer on the CUDA backend: the runtime and OpenGL calls
// behind buffer_share.h, which decides between sharing the buffer with
// OpenGL and copying each frame through the host.
#include <cuda_gl_interop.h>

#include "platform/gpu/cuda/buffer_share.h"
#include "platform/gpu/cuda/cuda_check.h"
#include "platform/gpu/cuda/cuda_ops.h"
#include "platform/gpu/gl_mapping.h"

namespace gpu::cuda {

namespace {

GlDevices glDevices() {
    // More GPUs than this behind one context do not occur; the count says
    // how many there are in any case.
    int devices[16] = {};
    unsigned int count = 0;
    GlDevices gl{callResult(cudaGLGetDevices(&count, devices, 16, cudaGLDeviceListAll)), {}};
    if (gl.result.ok) gl.devices.assign(devices, devices + (count < 16 ? count : 16));
    return gl;
}

int currentDevice() {
    int d = -1;
    return cudaGetDevice(&d) == cudaSuccess ? d : -1;
}

CallResult registerBuffer(unsigned int buffer, void** resource) {
    cudaGraphicsResource_t r = nullptr;
    // Write-discard: every frame clears and rewrites the whole buffer, so
    // CUDA need not keep what OpenGL left in it.
    const CallResult result =
        callResult(cudaGraphicsGLRegisterBuffer(&r, buffer, cudaGraphicsRegisterFlagsWriteDiscard));
    *resource = result.ok ? r : nullptr;
    return result;
}

cudaGraphicsResource_t asResource(void* r) { return static_cast<cudaGraphicsResource_t>(r); }

Status unregisterBuffer(void* resource) {
    return CVX_CUDA(cudaGraphicsUnregisterResource(asResource(resource)));
}

Status mapResource(void* resource, void** devPtr, size_t* bytes) {
    cudaGraphicsResource_t r = asResource(resource);
    Status s = CVX_CUDA(cudaGraphicsMapResources(1, &r, 0));
    if (s != Status::Success) return s;
    s = CVX_CUDA(cudaGraphicsResourceGetMappedPointer(devPtr, bytes, r));
    // No pointer to hand out: do not leave the buffer mapped behind it.
    if (s != Status::Success) CVX_CUDA(cudaGraphicsUnmapResources(1, &r, 0));
    return s;
}

Status unmapResource(void* resource) {
    cudaGraphicsResource_t r = asResource(resource);
    return CVX_CUDA(cudaGraphicsUnmapResources(1, &r, 0));
}

Status deviceAlloc(void** ptr, size_t bytes) { return deviceMalloc(ptr, bytes); }
void deviceRelease(void* ptr) { deviceFree(ptr); }

Status copyToHost(void* dst, const void* src, size_t bytes) {
    return CVX_CUDA(cudaMemcpy(dst, src, bytes, cudaMemcpyDeviceToHost));
}

const ShareCalls kRuntime = {
    glDevices,   currentDevice, registerBuffer, unregisterBuffer, mapResource, unmapResource,
    deviceAlloc, deviceRelease, copyToHost,     glBufferBytes,    mapGlBuffer, unmapGlBuffer,
};

SharedBuffers g_buffers;

}  // namespace

Status registerPixelBuffer(unsigned int buffer) {
    return registerShared(g_buffers, kRuntime, buffer);
}

Status unregisterPixelBuffer(unsigned int buffer) {
    return unregisterShared(g_buffers, kRuntime, buffer);
}

Status mapPixelBuffer(void** devPtr, size_t* bytes, unsigned int buffer) {
    return mapShared(g_buffers, kRuntime, buffer, devPtr, bytes);
}

Status unmapPixelBuffer(unsigned int buffer) { return unmapShared(g_buffers, kRuntime, buffer); }

}  // namespace gpu::cuda
