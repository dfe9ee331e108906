// The OpenGL pixel buffer shared with CUDA: registered once per buffer,
// mapped for each frame's launch and unmapped before OpenGL draws from it.
#include <cuda_gl_interop.h>

#include <algorithm>
#include <vector>

#include "platform/gpu/cuda/cuda_check.h"
#include "platform/gpu/cuda/cuda_ops.h"

namespace gpu::cuda {

namespace {

struct Registered {
    unsigned int buffer;
    cudaGraphicsResource_t resource;
    bool mapped;
};

// A window has one pixel buffer at a time, so a short list is the map.
std::vector<Registered> g_buffers;

Registered* find(unsigned int buffer) {
    const auto it = std::find_if(g_buffers.begin(), g_buffers.end(),
                                 [buffer](const Registered& r) { return r.buffer == buffer; });
    return it == g_buffers.end() ? nullptr : &*it;
}

}  // namespace

Status registerPixelBuffer(unsigned int buffer) {
    if (buffer == 0 || find(buffer)) return Status::InvalidValue;
    cudaGraphicsResource_t resource = nullptr;
    // Write-discard: every frame clears and rewrites the whole buffer, so
    // CUDA need not keep what OpenGL left in it.
    const Status s = CVX_CUDA(
        cudaGraphicsGLRegisterBuffer(&resource, buffer, cudaGraphicsRegisterFlagsWriteDiscard));
    if (s != Status::Success) return s;
    g_buffers.push_back(Registered{buffer, resource, false});
    return Status::Success;
}

Status unregisterPixelBuffer(unsigned int buffer) {
    Registered* r = find(buffer);
    if (!r) return Status::InvalidResourceHandle;
    // A buffer still mapped is given back to OpenGL first.
    if (r->mapped) CVX_CUDA(cudaGraphicsUnmapResources(1, &r->resource, 0));
    const Status s = CVX_CUDA(cudaGraphicsUnregisterResource(r->resource));
    // Forgotten either way: the resource is no longer usable after a failed
    // unregistration, and keeping it would refuse a new buffer of that name.
    g_buffers.erase(g_buffers.begin() + (r - g_buffers.data()));
    return s;
}

Status mapPixelBuffer(void** devPtr, unsigned int buffer) {
    Registered* r = find(buffer);
    if (!r) return Status::InvalidResourceHandle;
    if (r->mapped) return Status::InvalidValue;
    Status s = CVX_CUDA(cudaGraphicsMapResources(1, &r->resource, 0));
    if (s != Status::Success) return s;
    size_t bytes = 0;
    s = CVX_CUDA(cudaGraphicsResourceGetMappedPointer(devPtr, &bytes, r->resource));
    if (s != Status::Success) {
        // No pointer to hand out: do not leave the buffer mapped behind it.
        *devPtr = nullptr;
        CVX_CUDA(cudaGraphicsUnmapResources(1, &r->resource, 0));
        return s;
    }
    r->mapped = true;
    return Status::Success;
}

Status unmapPixelBuffer(unsigned int buffer) {
    Registered* r = find(buffer);
    if (!r) return Status::InvalidResourceHandle;
    if (!r->mapped) return Status::InvalidValue;
    // Work issued on stream 0 before this (the frame's kernel) completes
    // before OpenGL uses the buffer.
    const Status s = CVX_CUDA(cudaGraphicsUnmapResources(1, &r->resource, 0));
    r->mapped = false;
    return s;
}

}  // namespace gpu::cuda
