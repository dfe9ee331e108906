// What a backend of the GPU runtime layer provides. Internal to platform/gpu.
#pragma once

#include "platform/gpu/gpu_runtime.h"

namespace gpu {

struct BackendOps;

// Common header of every array; `handle` is the backend's own storage
// (host bytes on the CPU, a cudaArray_t on CUDA).
struct Array {
    const BackendOps* owner;
    ChannelFormatDesc desc;
    size_t elemSize;
    Extent extent;  // height and depth are at least 1
    int dims;       // 1, 2 or 3
    void* handle;
};

struct BackendOps {
    Backend kind;
    Status (*getDeviceCount)(int* count);
    Status (*getDeviceProperties)(DeviceProp* prop, int device);
    Status (*getTextureLimits)(TextureLimits* limits);
    // Allocate the backend's storage for an array whose header is filled in.
    Status (*allocArray)(Array* array);
    void (*releaseArray)(Array* array);
    Status (*mallocHost)(void** ptr, size_t bytes);
    Status (*freeHost)(void* ptr);
    Status (*memcpy3D)(const Memcpy3DParms& p);
    Status (*memcpyToArray)(Array* dst, size_t wOffset, size_t hOffset, const void* src,
                            size_t bytes, MemcpyKind kind);
    Status (*memcpyToSymbol)(ConstantSymbol symbol, const void* src, size_t bytes, size_t offset);
    Status (*deviceMalloc)(void** ptr, size_t bytes);
    Status (*deviceFree)(void* ptr);
    Status (*memcpy)(void* dst, const void* src, size_t bytes, MemcpyKind kind);
    Status (*memset)(void* devPtr, int value, size_t bytes);
    Status (*glRegisterBufferObject)(unsigned int buffer);
    Status (*glUnregisterBufferObject)(unsigned int buffer);
    Status (*glMapBufferObject)(void** devPtr, size_t* bytes, unsigned int buffer);
    Status (*glUnmapBufferObject)(unsigned int buffer);
    // The grid is checked (one layer, blocks not empty) before it gets here.
    // Block rows before firstBlockRow are left alone: a long frame is
    // launched as bands of rows (grid.y is the band's end), each complete
    // when the call returns.
    Status (*launchRender)(dim3 grid, dim3 block, const RenderArgs& args,
                           unsigned int firstBlockRow);
    // Releases what the backend keeps between launches for the textures.
    void (*releaseTextures)();
};

// Makes `ops` the active backend as if it had been chosen; tests wrap a few
// calls of a real backend with it.
void activateBackendOps(const BackendOps* ops);

// Defined by each backend that is compiled in.
extern const BackendOps cpuBackend;
extern const BackendOps cudaBackend;

// Whether a 3-D copy stays inside both its source and its destination;
// shared by the backends so both refuse the same requests.
bool copyFitsArray(const Array& a, Pos pos, Extent extent);
// Whether the host rows a 3-D copy reads lie inside its pitched source.
bool hostSourceFits(const Memcpy3DParms& p, size_t elemSize);
// Whether every axis the texture samples clamps: the one address mode the
// kernel is written for. Both backends refuse a launch otherwise.
bool clampsEveryAxis(const TextureReference& t);

}  // namespace gpu
