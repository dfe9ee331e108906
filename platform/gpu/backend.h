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

// A launch as it passes from host code into a backend. Host files and CUDA
// files each see float4 and dim3 under the same names but defined apart
// (ours and CUDA's), so only plain scalars cross between the two; each side
// builds its own records from these.
struct LaunchRecord {
    unsigned int gridX, gridY;
    unsigned int blockX, blockY;
    uint32_t* output;
    unsigned int imageW, imageH;
    float density, brightness, transferOffset, transferScale;
    float bgcolor[4];  // r, g, b, a
    float viewAngel;
    uint32_t mode;  // a RenderMode
    bool jitter;
    // Block rows before this one are left alone: a long frame is launched
    // as bands of rows (gridY is the band's end). Only the CPU runs bands.
    unsigned int firstBlockRow = 0;
};

// The kernel's arguments in the records of the file that includes this: an
// unnamed namespace gives host and CUDA files each their own copy, as the
// float4 it builds is a different type in each.
namespace {
inline RenderArgs renderArgsOf(const LaunchRecord& r) {
    return RenderArgs{
        .d_output = r.output,
        .imageW = r.imageW,
        .imageH = r.imageH,
        .density = r.density,
        .brightness = r.brightness,
        .transferOffset = r.transferOffset,
        .transferScale = r.transferScale,
        .bgcolor = make_float4(r.bgcolor[0], r.bgcolor[1], r.bgcolor[2], r.bgcolor[3]),
        .viewAngel = r.viewAngel,
        .mode = static_cast<RenderMode>(r.mode),
        .jitter = r.jitter,
    };
}
}  // namespace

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
    Status (*launchRender)(const LaunchRecord& launch);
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
