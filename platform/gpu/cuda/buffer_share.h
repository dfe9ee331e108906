// How the CUDA backend reaches the window's pixel buffer.
//
// Interop: the buffer is registered with CUDA and mapped for each frame, so
// the kernel writes straight into it. That needs OpenGL to run on the NVIDIA
// GPU CUDA renders on; with Mesa, VNC, ssh -X, VirtualGL, WSL2 or a display
// on an integrated GPU, registration fails. Host copy: the kernel then
// renders into ordinary device memory, and unmapping copies the frame into
// the buffer through OpenGL's own mapping.
//
// Plain C++ over the few runtime and OpenGL calls involved, so that tests can
// drive every path with a fake of them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/gpu/cuda/call_result.h"
#include "platform/gpu/gpu_runtime.h"

namespace gpu::cuda {

enum class ShareMode { Interop, HostCopy };

struct ShareDecision {
    ShareMode mode;
    std::string cause;  // why the host copy, empty for interop
};

// The GPUs that the current OpenGL context runs on, as cudaGLGetDevices
// reports them.
struct GlDevices {
    CallResult result;
    std::vector<int> devices;
};

// Interop only when OpenGL runs on the CUDA device in use and the buffer
// registers; `registration` is the result of registering, tried only when
// OpenGL runs on the device (ignored otherwise).
bool glRunsOnDevice(const GlDevices& gl, int device);
ShareDecision chooseShareMode(const GlDevices& gl, int device, const CallResult& registration);

// The calls behind the pixel buffer; cuda_interop.cpp supplies the real ones.
struct ShareCalls {
    GlDevices (*glDevices)();
    int (*currentDevice)();
    CallResult (*registerBuffer)(unsigned int buffer, void** resource);
    Status (*unregisterBuffer)(void* resource);
    // Maps the resource and returns its device pointer and size; on failure
    // nothing stays mapped.
    Status (*mapResource)(void* resource, void** devPtr, size_t* bytes);
    Status (*unmapResource)(void* resource);
    Status (*deviceAlloc)(void** ptr, size_t bytes);
    void (*deviceFree)(void* ptr);
    // Device to host; waits for the frame's kernel.
    Status (*copyToHost)(void* dst, const void* src, size_t bytes);
    size_t (*glBufferBytes)(unsigned int buffer);
    void* (*glMap)(unsigned int buffer, size_t* bytes);
    bool (*glUnmap)(unsigned int buffer);
};

struct SharedBuffer {
    unsigned int buffer;
    ShareMode mode;
    void* resource;  // interop: the registered resource
    void* frame;     // host copy: the device memory the kernel renders into
    size_t bytes;    // host copy: the size of `frame` and of the buffer
    bool mapped;
};

// The buffers registered now (a window has one at a time) and whether the
// cause of the host copy has been reported.
struct SharedBuffers {
    std::vector<SharedBuffer> list;
    bool causeReported = false;
};

// The pixel buffer operations of the layer, in either mode. The first host
// copy writes its cause on the standard error stream, once per process.
Status registerShared(SharedBuffers& s, const ShareCalls& c, unsigned int buffer);
Status unregisterShared(SharedBuffers& s, const ShareCalls& c, unsigned int buffer);
Status mapShared(SharedBuffers& s, const ShareCalls& c, unsigned int buffer, void** devPtr,
                 size_t* bytes);
Status unmapShared(SharedBuffers& s, const ShareCalls& c, unsigned int buffer);

}  // namespace gpu::cuda
