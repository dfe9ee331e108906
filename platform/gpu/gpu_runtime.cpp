// Backend choice, the operations every backend shares (channel formats,
// texture references, module registration) and dispatch to the active backend.
#include "platform/gpu/gpu_runtime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/gpu/backend.h"
#include "platform/gpu/backend_choice.h"

namespace gpu {

namespace {

// False until selectBackend or activateBackendOps runs; until then the first call that dispatches
// chooses Auto.
bool g_chosen = false;
// Kept at None whenever g_ops is null, so activeBackend never names a backend with no operations.
Backend g_backend = Backend::None;
const BackendOps* g_ops = nullptr;
// The chooser's note, kept so that backendNote can return it after it is printed.
std::string g_note;
// 0 means no count was set; setCpuThreads stores any value below 1 as 0.
int g_cpuThreads = 0;
// Gates memcpyToSymbol and every launch; g_module holds a copy of the last registration.
bool g_registered = false;
ModuleRegistration g_module{};

// Null for a backend this build leaves out, and always null for Auto and None.
const BackendOps* opsOf(Backend b) {
#if CIRROVEX_HAVE_CPU_BACKEND
    if (b == Backend::Cpu) return &cpuBackend;
#endif
#if CIRROVEX_HAVE_CUDA_BACKEND
    if (b == Backend::Cuda) return &cudaBackend;
#endif
    (void)b;
    return nullptr;
}

// Probing creates contexts and takes a while on a real GPU, and its answer
// does not change while the program runs: done once.
cuda::ProbeResult probeCudaOnce() {
#if CIRROVEX_HAVE_CUDA_BACKEND
    // A function-local static, so probeDevices runs at most once, and only if chooseBackend calls
    // this function.
    static const cuda::ProbeResult result = cuda::probeDevices(cuda::runtimeProbeCalls);
    return result;
#else
    // Without a CUDA backend, the answer looks like a machine that has no driver.
    return cuda::ProbeResult{cuda::ProbeOutcome::NoDriver, -1, "this build has no CUDA backend"};
#endif
}

// Chooses Auto on first use. It may still return null when nothing usable was chosen, and each
// caller turns that into NoDevice.
const BackendOps* active() {
    if (!g_chosen) selectBackend(Backend::Auto);
    return g_ops;
}

}  // namespace

const char* statusString(Status s) {
    switch (s) {
        case Status::Success:
            return "no error";
        case Status::InvalidValue:
            return "invalid argument";
        case Status::MemoryAllocation:
            return "out of memory";
        case Status::NoDevice:
            return "no device";
        case Status::InvalidResourceHandle:
            return "invalid resource handle";
        case Status::LaunchFailure:
            return "launch failed";
        case Status::NotSupported:
            return "operation not supported";
        case Status::DeviceLost:
            return "the device stopped";
        case Status::Unknown:
            break;
    }
    // Unknown, and any value outside the enum, both fall through to this text.
    return "unknown error";
}

bool backendCompiled(Backend b) { return opsOf(b) != nullptr; }

const char* backendName(Backend b) {
    switch (b) {
        case Backend::Auto:
            return "auto";
        case Backend::Cpu:
            return "cpu";
        case Backend::Cuda:
            return "cuda";
        case Backend::None:
            return "none";
    }
    return "?";
}

// The CIRROVEX_BACKEND variable, the compiled-in backends and the cached probe all go to the
// chooser. Calling again chooses again, but it reuses the probe's first answer.
void selectBackend(Backend b) {
    const BackendChoice c =
        chooseBackend(b, std::getenv("CIRROVEX_BACKEND"),
                      BuiltBackends{backendCompiled(Backend::Cpu), backendCompiled(Backend::Cuda)},
                      probeCudaOnce);
    g_note = c.note;
    if (!g_note.empty()) std::fputs(g_note.c_str(), stderr);
    g_ops = opsOf(c.backend);
    // A choice that has no compiled operations leaves the program with None.
    g_backend = g_ops ? c.backend : Backend::None;
    g_chosen = true;
}

// Skips the chooser, so g_note keeps whatever text it held before.
void activateBackendOps(const BackendOps* ops) {
    g_ops = ops;
    g_backend = ops ? ops->kind : Backend::None;
    g_chosen = true;
}

const char* backendNote() { return g_note.c_str(); }

Backend activeBackend() {
    active();
    return g_backend;
}

// Zero and negative counts are both stored as 0.
void setCpuThreads(int n) { g_cpuThreads = n > 0 ? n : 0; }
int cpuThreads() { return g_cpuThreads; }

// --- devices ---------------------------------------------------------------

Status getDeviceCount(int* count) {
    if (!count) return Status::InvalidValue;
    const BackendOps* ops = active();
    // With no backend the count is set to 0 as well, so callers that ignore the status still see
    // no devices.
    if (!ops) {
        *count = 0;
        return Status::NoDevice;
    }
    return ops->getDeviceCount(count);
}

Status getDeviceProperties(DeviceProp* prop, int device) {
    if (!prop) return Status::InvalidValue;
    const BackendOps* ops = active();
    return ops ? ops->getDeviceProperties(prop, device) : Status::NoDevice;
}

// --- channel formats and arrays ---------------------------------------------

ChannelFormatDesc createChannelDesc(int x, int y, int z, int w, ChannelFormatKind f) {
    return ChannelFormatDesc{x, y, z, w, f};
}

// Each channel must be 0, 8, 16 or 32 bits. Four 32-bit channels give 16 bytes, and a single 8-bit
// channel gives 1. Any other width, such as 24, gives 0, which allocate refuses.
size_t elementSize(const ChannelFormatDesc& d) {
    const int bits[4] = {d.x, d.y, d.z, d.w};
    size_t total = 0;
    for (int b : bits) {
        if (b != 0 && b != 8 && b != 16 && b != 32) return 0;
        total += static_cast<size_t>(b) / 8;
    }
    return total;
}

Status getTextureLimits(TextureLimits* limits) {
    if (!limits) return Status::InvalidValue;
    const BackendOps* ops = active();
    return ops ? ops->getTextureLimits(limits) : Status::NoDevice;
}

bool fitsTexture3D(const TextureLimits& l, Extent e) {
    const auto within = [&e](const Extent& m) {
        return e.width <= m.width && e.height <= m.height && e.depth <= m.depth;
    };
    // The extent must fit entirely within one of the two limit shapes; mixing axes from both does
    // not count.
    return within(l.extent3D) || within(l.extent3DAlt);
}

bool copyFitsArray(const Array& a, Pos pos, Extent e) {
    // Each position is checked before the subtraction so that the unsigned difference cannot wrap.
    // With width 10, pos.x 8 and e.width 3, the check 3 <= 2 fails.
    return pos.x <= a.extent.width && e.width <= a.extent.width - pos.x &&
           pos.y <= a.extent.height && e.height <= a.extent.height - pos.y &&
           pos.z <= a.extent.depth && e.depth <= a.extent.depth - pos.z;
}

bool hostSourceFits(const Memcpy3DParms& p, size_t elemSize) {
    const PitchedPtr& s = p.srcPtr;
    const Extent& e = p.extent;
    // Widths are counted in elements against xsize, and in bytes against the pitch. With xsize 64,
    // srcPos.x 0, width 64 and 4-byte elements, the pitch must be at least 256.
    return p.srcPos.x <= s.xsize && e.width <= s.xsize - p.srcPos.x &&
           (p.srcPos.x + e.width) * elemSize <= s.pitch && p.srcPos.y <= s.ysize &&
           e.height <= s.ysize - p.srcPos.y;
}

bool clampsEveryAxis(const TextureReference& t) {
    // dims is clamped to 1..3, so a dims of 0 still checks axis 0.
    const int axes = t.dims < 1 ? 1 : (t.dims > 3 ? 3 : t.dims);
    for (int i = 0; i < axes; ++i)
        if (t.addressMode[i] != AddressMode::Clamp) return false;
    return true;
}

namespace {

Status allocate(Array** out, const ChannelFormatDesc& desc, Extent extent, int dims) {
    if (!out) return Status::InvalidValue;
    *out = nullptr;
    const BackendOps* ops = active();
    if (!ops) return Status::NoDevice;
    const size_t es = elementSize(desc);
    if (es == 0 || extent.width == 0) return Status::InvalidValue;
    // The array records the operations that made it, so later copies and frees go to that backend
    // even if another becomes active.
    auto* a = new (std::nothrow) Array{ops, desc, es, extent, dims, nullptr};
    if (!a) return Status::MemoryAllocation;
    const Status s = ops->allocArray(a);
    // On the backend's failure the Array is deleted, and *out stays null.
    if (s != Status::Success) {
        delete a;
        return s;
    }
    *out = a;
    return Status::Success;
}

}  // namespace

Status malloc3DArray(Array** array, const ChannelFormatDesc& desc, Extent extent) {
    // Width is checked in allocate; a 3-D array also needs a nonzero height and depth.
    if (extent.height == 0 || extent.depth == 0) {
        if (array) *array = nullptr;
        return Status::InvalidValue;
    }
    return allocate(array, desc, extent, 3);
}

Status mallocArray(Array** array, const ChannelFormatDesc& desc, size_t width, size_t height) {
    // Height 0 means 1-D. For example, mallocArray(d, 256, 0) makes extent 256×1×1 with dims 1.
    return allocate(array, desc, makeExtent(width, height ? height : 1, 1), height ? 2 : 1);
}

Status freeArray(Array* array) {
    if (!array) return Status::Success;
    // Freed through its owner's operations, never active(), so freeing makes no backend choice.
    array->owner->releaseArray(array);
    delete array;
    return Status::Success;
}

Status mallocHost(void** ptr, size_t bytes) {
    if (!ptr) return Status::InvalidValue;
    *ptr = nullptr;
    const BackendOps* ops = active();
    return ops ? ops->mallocHost(ptr, bytes) : Status::NoDevice;
}

Status freeHost(void* ptr) {
    if (!ptr) return Status::Success;
    const BackendOps* ops = active();
    return ops ? ops->freeHost(ptr) : Status::NoDevice;
}

Status memcpy3D(const Memcpy3DParms& p) {
    // The destination array's owner performs the copy when there is one; otherwise the source
    // array's owner does.
    Array* a = p.dstArray ? p.dstArray : p.srcArray;
    if (!a) return Status::InvalidValue;
    return a->owner->memcpy3D(p);
}

Status memcpyToArray(Array* dst, size_t wOffset, size_t hOffset, const void* src, size_t bytes,
                     MemcpyKind kind) {
    // A null source is accepted only when no bytes are copied.
    if (!dst || (!src && bytes)) return Status::InvalidValue;
    return dst->owner->memcpyToArray(dst, wOffset, hOffset, src, bytes, kind);
}

// --- texture references ------------------------------------------------------

TextureReference makeTextureReference(int dims, ReadMode readMode, const ChannelFormatDesc& desc) {
    return TextureReference{dims,
                            readMode,
                            0,
                            FilterMode::Point,
                            {AddressMode::Clamp, AddressMode::Clamp, AddressMode::Clamp},
                            desc,
                            nullptr};
}

Status bindTextureToArray(TextureReference& tex, Array* array, const ChannelFormatDesc& desc) {
    if (!array) return Status::InvalidValue;
    // A 1-D texture may read a 2-D array of height 1.
    const bool fits = tex.dims == 3 || (array->extent.height == 1 && array->extent.depth == 1);
    if (!fits || elementSize(desc) != array->elemSize) return Status::InvalidValue;
    tex.channelDesc = desc;
    tex.array = array;
    return Status::Success;
}

Status unbindTexture(TextureReference& tex) {
    // The texture stays usable; the CUDA backend then samples its one-element array of zeros.
    tex.array = nullptr;
    return Status::Success;
}

void releaseTextureResources() {
    // Uses g_ops directly, so releasing resources never triggers a backend choice.
    if (g_ops) g_ops->releaseTextures();
}

// --- module and constants ----------------------------------------------------

Status registerModule(const ModuleRegistration& module) {
    // Only the struct is copied; the texture references it points to must stay alive while it is
    // registered.
    g_module = module;
    g_registered = true;
    return Status::Success;
}

Status unregisterModule() {
    g_registered = false;
    g_module = ModuleRegistration{};
    return Status::Success;
}

const ModuleRegistration* registeredModule() { return g_registered ? &g_module : nullptr; }

Status memcpyToSymbol(ConstantSymbol symbol, const void* src, size_t bytes, size_t offset) {
    const BackendOps* ops = active();
    if (!ops) return Status::NoDevice;
    const int i = static_cast<int>(symbol);
    // The symbol's value indexes symbolSizes. The offset is checked before the subtraction: with
    // size 64, offset 48 and 32 bytes, 32 > 16 is refused.
    if (!g_registered || !src || offset > g_module.symbolSizes[i] ||
        bytes > g_module.symbolSizes[i] - offset)
        return Status::InvalidValue;
    return ops->memcpyToSymbol(symbol, src, bytes, offset);
}

// --- linear memory and the pixel buffer --------------------------------------

Status deviceMalloc(void** ptr, size_t bytes) {
    if (!ptr) return Status::InvalidValue;
    *ptr = nullptr;
    const BackendOps* ops = active();
    return ops ? ops->deviceMalloc(ptr, bytes) : Status::NoDevice;
}

Status deviceFree(void* ptr) {
    if (!ptr) return Status::Success;
    const BackendOps* ops = active();
    return ops ? ops->deviceFree(ptr) : Status::NoDevice;
}

Status memcpy(void* dst, const void* src, size_t bytes, MemcpyKind kind) {
    // Null pointers pass through only for a zero-byte copy.
    if (bytes && (!dst || !src)) return Status::InvalidValue;
    const BackendOps* ops = active();
    return ops ? ops->memcpy(dst, src, bytes, kind) : Status::NoDevice;
}

Status memset(void* devPtr, int value, size_t bytes) {
    if (bytes && !devPtr) return Status::InvalidValue;
    const BackendOps* ops = active();
    return ops ? ops->memset(devPtr, value, bytes) : Status::NoDevice;
}

Status glRegisterBufferObject(unsigned int buffer) {
    const BackendOps* ops = active();
    return ops ? ops->glRegisterBufferObject(buffer) : Status::NoDevice;
}

Status glUnregisterBufferObject(unsigned int buffer) {
    const BackendOps* ops = active();
    return ops ? ops->glUnregisterBufferObject(buffer) : Status::NoDevice;
}

Status glMapBufferObject(void** devPtr, unsigned int buffer, size_t* bytes) {
    if (!devPtr) return Status::InvalidValue;
    *devPtr = nullptr;
    size_t mapped = 0;
    const BackendOps* ops = active();
    const Status s = ops ? ops->glMapBufferObject(devPtr, &mapped, buffer) : Status::NoDevice;
    // The caller's size is set only on success and is otherwise 0.
    if (bytes) *bytes = s == Status::Success ? mapped : 0;
    return s;
}

Status glUnmapBufferObject(unsigned int buffer) {
    const BackendOps* ops = active();
    return ops ? ops->glUnmapBufferObject(buffer) : Status::NoDevice;
}

// --- launch ------------------------------------------------------------------

Status launchRender(dim3 grid, dim3 block, const RenderArgs& args) {
    return launchRenderRows(grid, block, args, 0);
}

bool launchesInBands() {
    const Backend b = activeBackend();
    // True for both real backends and false when nothing is active.
    return b == Backend::Cpu || b == Backend::Cuda;
}

Status launchRenderRows(dim3 grid, dim3 block, const RenderArgs& args, unsigned int firstBlockRow) {
    // A nonzero first row needs banded launches. The launch also needs a registered module, a
    // nonzero block in x and y, and depth 1 in both block and grid.
    if (firstBlockRow != 0 && !launchesInBands()) return Status::NotSupported;
    const BackendOps* ops = active();
    if (!ops) return Status::NoDevice;
    if (!g_registered || block.x == 0 || block.y == 0 || block.z != 1 || grid.z != 1)
        return Status::InvalidValue;
    return ops->launchRender(grid, block, args, firstBlockRow);
}

}  // namespace gpu
