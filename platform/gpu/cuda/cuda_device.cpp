// Device count and properties from the CUDA runtime.
#include <cstring>

#include "platform/gpu/cuda/cuda_check.h"
#include "platform/gpu/cuda/cuda_ops.h"

namespace gpu::cuda {

Status getDeviceCount(int* count) {
    int n = 0;
    // No driver or no device is the ordinary answer on many machines, so it
    // is mapped but never reported as a failure.
    const Status s = toStatus(cudaGetDeviceCount(&n));
    // A successful query that reports zero devices is treated like a missing device.
    if (s != Status::Success || n <= 0) {
        *count = 0;
        // The count is zeroed on every failure, so the caller never reads a stale value. A query
        // that succeeds with n = 0 returns NoDevice.
        return s == Status::Success ? Status::NoDevice : s;
    }
    *count = n;
    return Status::Success;
}

Status getDeviceProperties(DeviceProp* p, int device) {
    cudaDeviceProp d{};
    // Unlike the count query, failures here go through CVX_CUDA and are reported.
    Status s = CVX_CUDA(cudaGetDeviceProperties(&d, device));
    if (s != Status::Success) return s;
    // CUDA 13 dropped the clock rate and the copy/execute overlap from the
    // record; they are still device attributes.
    int clockRate = 0, overlap = 0;
    s = CVX_CUDA(cudaDeviceGetAttribute(&clockRate, cudaDevAttrClockRate, device));
    // The overlap is queried only if the clock rate was read; the first failure is returned and p
    // is left untouched.
    if (s == Status::Success)
        s = CVX_CUDA(cudaDeviceGetAttribute(&overlap, cudaDevAttrGpuOverlap, device));
    if (s != Status::Success) return s;

    *p = DeviceProp{};
    static_assert(sizeof p->name == sizeof d.name, "device names have the runtime's length");
    std::memcpy(p->name, d.name, sizeof p->name);
    // The last byte is forced to a terminator, so the name is a C string even if the runtime
    // filled every byte.
    p->name[sizeof p->name - 1] = '\0';
    p->totalGlobalMem = d.totalGlobalMem;
    p->sharedMemPerBlock = d.sharedMemPerBlock;
    p->regsPerBlock = d.regsPerBlock;
    p->warpSize = d.warpSize;
    p->memPitch = d.memPitch;
    p->maxThreadsPerBlock = d.maxThreadsPerBlock;
    for (int i = 0; i < 3; ++i) {
        p->maxThreadsDim[i] = d.maxThreadsDim[i];
        p->maxGridSize[i] = d.maxGridSize[i];
    }
    p->totalConstMem = d.totalConstMem;
    p->major = d.major;
    p->minor = d.minor;
    p->clockRate = clockRate;
    p->textureAlignment = d.textureAlignment;
    p->deviceOverlap = overlap;
    p->multiProcessorCount = d.multiProcessorCount;
    return Status::Success;
}

Status getTextureLimits(TextureLimits* l) {
    int device = 0;
    // If the current device cannot be read, the loop never runs and that status is returned.
    Status s = CVX_CUDA(cudaGetDevice(&device));
    const cudaDeviceAttr attributes[7] = {
        cudaDevAttrMaxTexture1DWidth,    cudaDevAttrMaxTexture3DWidth,
        cudaDevAttrMaxTexture3DHeight,   cudaDevAttrMaxTexture3DDepth,
        cudaDevAttrMaxTexture3DWidthAlt, cudaDevAttrMaxTexture3DHeightAlt,
        cudaDevAttrMaxTexture3DDepthAlt,
    };
    int v[7] = {};
    // The loop stops at the first attribute that fails, and that status is returned.
    for (int i = 0; i < 7 && s == Status::Success; ++i)
        s = CVX_CUDA(cudaDeviceGetAttribute(&v[i], attributes[i], device));
    if (s != Status::Success) return s;
    // The attributes are ints. A negative one becomes 0 rather than wrapping, so -1 gives 0 and
    // not SIZE_MAX.
    const auto size = [](int n) { return n > 0 ? static_cast<size_t>(n) : size_t{0}; };
    l->width1D = size(v[0]);
    l->extent3D = makeExtent(size(v[1]), size(v[2]), size(v[3]));
    l->extent3DAlt = makeExtent(size(v[4]), size(v[5]), size(v[6]));
    return Status::Success;
}

}  // namespace gpu::cuda
