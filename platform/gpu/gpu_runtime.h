// The GPU runtime layer: the operations the renderer relies on, with two
// backends behind them.
//
//   cuda  the CUDA runtime: device arrays, texture objects built from the
//         texture references below, __constant__ symbols, CUDA/OpenGL buffer
//         interoperation (or a copy through the host where OpenGL is not on
//         the CUDA device) and the d_render launch.
//   cpu   host memory: arrays in RAM, a software sampler that follows the
//         texture rules exactly, the pixel buffer mapped with OpenGL's own
//         buffer mapping, the launch run as a parallel loop over 16x16 tiles.
//
// Index
//   [SECTION] Status and backend choice
//   [SECTION] Devices
//   [SECTION] Channel formats, arrays and copies
//   [SECTION] Texture references
//   [SECTION] Module registration and constant symbols
//   [SECTION] Linear memory and the pixel buffer
//   [SECTION] Launch
//
// Every call returns a Status; like the CUDA runtime, the layer never throws.
// Nothing here includes a CUDA or OpenGL header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/kernel_types.h"
#include "kernel/vector_types.h"

namespace gpu {

//-----------------------------------------------------------------------------
// [SECTION] Status and backend choice
//-----------------------------------------------------------------------------

enum class Status {
    Success = 0,
    InvalidValue,
    MemoryAllocation,
    NoDevice,
    InvalidResourceHandle,
    LaunchFailure,
    NotSupported,
    Unknown,
    // The device stopped for good (a fault in a kernel, a watchdog timeout,
    // an uncorrectable memory error): every later call fails the same way
    // until the program restarts.
    DeviceLost,
};

const char* statusString(Status s);

enum class Backend {
    Auto,  // CUDA when a device can render, otherwise the CPU
    Cpu,
    Cuda,
    None,  // no device at all: the count is 0 and every operation fails
};

// Chooses the backend for every later call. Auto first looks at the
// environment variable CIRROVEX_BACKEND (cpu, cuda or none; any other value
// is named on the standard error stream and ignored), then takes CUDA when a
// device passes a probe (it can make a context and load d_render) and the
// CPU otherwise, with one line on the standard error stream saying why when
// an NVIDIA driver is there but no device can render. Choosing a backend that
// is not compiled in, or CUDA without a usable device, leaves None with one
// such line. Arrays made under an earlier backend stay owned by it and are
// released by it. The first call of any operation makes the Auto choice if
// none was made.
void selectBackend(Backend b);
Backend activeBackend();
// What the last choice wrote on the standard error stream ("" when nothing).
const char* backendNote();
const char* backendName(Backend b);
bool backendCompiled(Backend b);

// Threads of the CPU backend's launch (0 = all cores).
void setCpuThreads(int n);
int cpuThreads();

//-----------------------------------------------------------------------------
// [SECTION] Devices
//-----------------------------------------------------------------------------

// The fields the device report sends, named as in the CUDA runtime.
struct DeviceProp {
    char name[256];
    size_t totalGlobalMem;
    size_t sharedMemPerBlock;
    int regsPerBlock;
    int warpSize;
    size_t memPitch;
    int maxThreadsPerBlock;
    int maxThreadsDim[3];
    int maxGridSize[3];
    size_t totalConstMem;
    int major;
    int minor;
    int clockRate;  // kHz
    size_t textureAlignment;
    int deviceOverlap;
    int multiProcessorCount;
};

Status getDeviceCount(int* count);
Status getDeviceProperties(DeviceProp* prop, int device);

//-----------------------------------------------------------------------------
// [SECTION] Channel formats, arrays and copies
//-----------------------------------------------------------------------------

enum class ChannelFormatKind { Signed, Unsigned, Float };

struct ChannelFormatDesc {
    int x, y, z, w;  // bits per channel
    ChannelFormatKind f;
};

ChannelFormatDesc createChannelDesc(int x, int y, int z, int w, ChannelFormatKind f);
// Bytes of one element of the format, 0 for a format the layer does not hold.
size_t elementSize(const ChannelFormatDesc& desc);

struct Extent {
    size_t width, height, depth;
};
inline Extent makeExtent(size_t w, size_t h, size_t d) { return Extent{w, h, d}; }

// An array owned by the backend that made it. Opaque outside the backends.
struct Array;

// On failure *array is set to nullptr: no handle to a failed allocation exists.
Status malloc3DArray(Array** array, const ChannelFormatDesc& desc, Extent extent);
Status mallocArray(Array** array, const ChannelFormatDesc& desc, size_t width, size_t height = 0);
Status freeArray(Array* array);

// Page-locked (on the CPU: ordinary) host memory. *ptr is nullptr on failure.
Status mallocHost(void** ptr, size_t bytes);
Status freeHost(void* ptr);

enum class MemcpyKind { HostToHost, HostToDevice, DeviceToHost, DeviceToDevice };

struct PitchedPtr {
    void* ptr;
    size_t pitch;  // bytes per row
    size_t xsize;  // elements per row
    size_t ysize;  // rows per slice
};
inline PitchedPtr makePitchedPtr(void* p, size_t pitch, size_t xsize, size_t ysize) {
    return PitchedPtr{p, pitch, xsize, ysize};
}

struct Pos {
    size_t x, y, z;
};

// Clear it to zero, then fill what the copy needs. Host memory to array is
// the form the renderer uses.
struct Memcpy3DParms {
    Array* srcArray;
    Pos srcPos;
    PitchedPtr srcPtr;
    Array* dstArray;
    Pos dstPos;
    PitchedPtr dstPtr;
    Extent extent;  // in elements
    MemcpyKind kind;
};

// The largest arrays the textures of the active backend can read: a 1-D
// array of up to `width1D` elements; a 3-D array within `extent3D`, or
// within `extent3DAlt` (CUDA's alternate shape for long, thin volumes).
struct TextureLimits {
    size_t width1D;
    Extent extent3D;
    Extent extent3DAlt;
};

Status getTextureLimits(TextureLimits* limits);
bool fitsTexture3D(const TextureLimits& limits, Extent extent);

Status memcpy3D(const Memcpy3DParms& p);
// Copies bytes into a 1-D or 2-D array starting at element (wOffset, hOffset).
Status memcpyToArray(Array* dst, size_t wOffset, size_t hOffset, const void* src, size_t bytes,
                     MemcpyKind kind);

//-----------------------------------------------------------------------------
// [SECTION] Texture references
//-----------------------------------------------------------------------------

enum class FilterMode { Point, Linear };
enum class AddressMode { Wrap, Clamp, Mirror, Border };
enum class ReadMode { ElementType, NormalizedFloat };

// A texture as the program declares it: settings the program may change at
// any time, and the array it is bound to. The settings in force when a
// launch starts are the ones it samples with; rebinding is never needed.
struct TextureReference {
    int dims;  // 1 or 3
    ReadMode readMode;
    int normalized;  // non-zero: coordinates run 0..1 over the array
    FilterMode filterMode;
    AddressMode addressMode[3];
    ChannelFormatDesc channelDesc;
    Array* array;  // bound array, nullptr while unbound
};

// Settings at construction: unnormalized coordinates, point filtering,
// clamp addressing on all three axes.
TextureReference makeTextureReference(int dims, ReadMode readMode, const ChannelFormatDesc& desc);

Status bindTextureToArray(TextureReference& tex, Array* array, const ChannelFormatDesc& desc);
Status unbindTexture(TextureReference& tex);

// Releases what the active backend keeps for the textures between launches
// (on CUDA: the texture objects and the arrays of zeros that stand in for
// unbound textures). The next launch makes them again. For clean-up at exit.
void releaseTextureResources();

//-----------------------------------------------------------------------------
// [SECTION] Module registration and constant symbols
//-----------------------------------------------------------------------------

// The kernel module: d_render, the two textures it samples (unit 0 the
// volume, unit 1 the transfer function) and its two constants.
enum class ConstantSymbol { c_invViewMatrix, c_box };

struct ModuleRegistration {
    TextureReference* textures[2];
    size_t symbolSizes[2];
};

// Registration before main; unregistration at exit. Calls that reach a
// texture or a constant go through what was registered here.
Status registerModule(const ModuleRegistration& module);
Status unregisterModule();
// The registration in force, or nullptr.
const ModuleRegistration* registeredModule();

Status memcpyToSymbol(ConstantSymbol symbol, const void* src, size_t bytes, size_t offset = 0);

//-----------------------------------------------------------------------------
// [SECTION] Linear memory and the pixel buffer
//-----------------------------------------------------------------------------

// Device memory (on the CPU: host memory). *ptr is nullptr on failure.
Status deviceMalloc(void** ptr, size_t bytes);
Status deviceFree(void* ptr);
Status memcpy(void* dst, const void* src, size_t bytes, MemcpyKind kind);
Status memset(void* devPtr, int value, size_t bytes);

// OpenGL pixel-unpack buffer shared with the renderer. Needs a current GL
// context with buffer objects loaded (glewInit).
Status glRegisterBufferObject(unsigned int buffer);
Status glUnregisterBufferObject(unsigned int buffer);
// `bytes`, when given, receives the size of the mapped storage.
Status glMapBufferObject(void** devPtr, unsigned int buffer, size_t* bytes = nullptr);
Status glUnmapBufferObject(unsigned int buffer);

//-----------------------------------------------------------------------------
// [SECTION] Launch
//-----------------------------------------------------------------------------

// Runs d_render over grid x block threads with the registered textures and
// constants. Threads outside the image have no effect. Returns once the
// frame is complete on the CPU; on CUDA the work may still run, and
// unmapping the buffer or a copy to the host waits for it.
Status launchRender(dim3 grid, dim3 block, const RenderArgs& args);

// The block rows firstBlockRow to grid.y - 1 of the same launch, leaving the
// rest of the image alone, so that a long frame can be run as bands with
// other work between them; the bands together write what one launch writes.
// A band has finished when this returns (on CUDA too); NotSupported where
// the backend cannot.
Status launchRenderRows(dim3 grid, dim3 block, const RenderArgs& args, unsigned int firstBlockRow);
bool launchesInBands();

}  // namespace gpu
