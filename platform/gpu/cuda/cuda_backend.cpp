// The CUDA backend's table: the real CUDA runtime behind every operation.
#include "platform/gpu/cuda/cuda_ops.h"

namespace gpu {

const BackendOps cudaBackend = {
    Backend::Cuda,
    cuda::getDeviceCount,
    cuda::getDeviceProperties,
    cuda::getTextureLimits,
    cuda::allocArray,
    cuda::releaseArray,
    cuda::mallocHost,
    cuda::freeHost,
    cuda::memcpy3D,
    cuda::memcpyToArray,
    cuda::copyToSymbol,
    cuda::deviceMalloc,
    cuda::deviceFree,
    cuda::copyBytes,
    cuda::setBytes,
    cuda::registerPixelBuffer,
    cuda::unregisterPixelBuffer,
    cuda::mapPixelBuffer,
    cuda::unmapPixelBuffer,
    cuda::launchRender,
    cuda::releaseTextures,
};

}  // namespace gpu
