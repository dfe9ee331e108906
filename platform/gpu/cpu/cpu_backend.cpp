// The CPU backend: arrays and "device" memory in host RAM, constants as host
// copies, the launch run on all cores through the kernel's CPU entry.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/huge_pages.h"
#include "kernel/render_cpu.h"
#include "kernel/thread_count.h"
#include "kernel/vector_choice.h"
#include "platform/gpu/backend.h"
#include "platform/gpu/cpu/allocation_faults.h"
#include "platform/gpu/cpu/gl_buffer.h"

namespace gpu::cpu {

namespace {

int g_failures = 0;
int g_skips = 0;

float3x4 g_invViewMatrix{};
Box g_box{};

// Every allocation, write or release of a 3-D array counts here: the
// launch passes it as the volume's generation.
uint64_t g_volumeChanges = 0;

void volumeChanged(const Array& a) {
    if (a.dims == 3) ++g_volumeChanges;
}

size_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(pageSize)
                                     : 0;
}

// More than the machine's memory can never be had; asking would only fail
// later, when the pages are touched.
void* hostAlloc(size_t bytes) {
    if (allocationShouldFail() || bytes > physicalMemory()) return nullptr;
    return std::malloc(bytes ? bytes : 1);
}

bool mul(size_t a, size_t b, size_t* out) { return !__builtin_mul_overflow(a, b, out); }

// The value of the first line of /proc/cpuinfo that starts with `key` (the text after its
// ": "), or "" without one. Read with stdio: the iostreams are not instrumented in the
// MemorySanitizer build, which would take what they read for uninitialised.
std::string cpuinfoField(const char* key) {
    FILE* f = std::fopen("/proc/cpuinfo", "r");
    if (!f) return "";
    std::string value;
    char* line = nullptr;
    size_t capacity = 0;
    for (ssize_t n; (n = ::getline(&line, &capacity, f)) > 0;) {
        const std::string text(line, static_cast<size_t>(line[n - 1] == '\n' ? n - 1 : n));
        if (text.rfind(key, 0) != 0) continue;
        const size_t colon = text.find(':');
        if (colon != std::string::npos && colon + 2 <= text.size()) value = text.substr(colon + 2);
        break;
    }
    std::free(line);
    std::fclose(f);
    return value;
}

std::string cpuModel() {
    const std::string model = cpuinfoField("model name");
    return model.empty() ? "unknown processor" : model;
}

int cpuClockKHz() {
    const std::string mhz = cpuinfoField("cpu MHz");
    return mhz.empty() ? 0 : static_cast<int>(std::atof(mhz.c_str()) * 1000.0);
}

int launchThreads() { return kern::parallelThreads(cpuThreads()); }

// --- devices -------------------------------------------------------------------

Status getDeviceCount(int* count) {
    *count = 1;
    return Status::Success;
}

Status getDeviceProperties(DeviceProp* p, int device) {
    if (device != 0) return Status::InvalidValue;
    *p = DeviceProp{};
    const int threads = launchThreads();
    std::snprintf(p->name, sizeof p->name, "CPU (%d thread%s, %s)", threads,
                  threads == 1 ? "" : "s", cpuModel().c_str());
    p->totalGlobalMem = physicalMemory();
    p->warpSize = 1;
    p->maxThreadsPerBlock = 1024;
    p->maxThreadsDim[0] = 1024;
    p->maxThreadsDim[1] = 1024;
    p->maxThreadsDim[2] = 1;
    p->maxGridSize[0] = 2147483647;
    p->maxGridSize[1] = 65535;
    p->maxGridSize[2] = 1;
    p->clockRate = cpuClockKHz();
    p->multiProcessorCount = threads;
    return Status::Success;
}

// The kernel counts the texels of an axis in an int; beyond that, memory
// decides.
Status getTextureLimits(TextureLimits* l) {
    constexpr size_t kMax = 2147483647u;
    l->width1D = kMax;
    l->extent3D = l->extent3DAlt = makeExtent(kMax, kMax, kMax);
    return Status::Success;
}

// --- arrays and copies -------------------------------------------------------------

// Large arrays sit on huge-page boundaries, and are moved onto huge pages
// once written (kernel/huge_pages.h).
constexpr size_t kArrayPadding = 16;

Status allocArray(Array* a) {
    size_t n = 0;
    if (!mul(a->extent.width, a->extent.height, &n) || !mul(n, a->extent.depth, &n) ||
        !mul(n, a->elemSize, &n) || n > physicalMemory() - kern::kHugePage)
        return Status::MemoryAllocation;
    // Padding past the end: vector loads read a whole word at the last voxel.
    n += kArrayPadding;
    if (n < kern::kHugePage)
        a->handle = hostAlloc(n);
    else if (!allocationShouldFail())
        a->handle = kern::allocHugePages(n);
    volumeChanged(*a);
    return a->handle ? Status::Success : Status::MemoryAllocation;
}

void releaseArray(Array* a) {
    volumeChanged(*a);
    if (a->dims == 3) kern::releaseVolumeTables();
    std::free(a->handle);
    a->handle = nullptr;
}

Status mallocHost(void** ptr, size_t bytes) {
    *ptr = hostAlloc(bytes);
    return *ptr ? Status::Success : Status::MemoryAllocation;
}

Status freeHost(void* ptr) {
    std::free(ptr);
    return Status::Success;
}

Status memcpy3D(const Memcpy3DParms& p) {
    // Host memory into an array is the one form the renderer needs.
    if (!p.dstArray || p.srcArray || !p.srcPtr.ptr || p.kind != MemcpyKind::HostToDevice)
        return Status::InvalidValue;
    const Array& a = *p.dstArray;
    const Extent e = p.extent;
    if (!copyFitsArray(a, p.dstPos, e) || !hostSourceFits(p, a.elemSize))
        return Status::InvalidValue;
    volumeChanged(a);
    const size_t rowBytes = e.width * a.elemSize;
    const auto* src = static_cast<const unsigned char*>(p.srcPtr.ptr);
    auto* dst = static_cast<unsigned char*>(a.handle);
    for (size_t z = 0; z < e.depth; ++z) {
        for (size_t y = 0; y < e.height; ++y) {
            const size_t s = ((p.srcPos.z + z) * p.srcPtr.ysize + p.srcPos.y + y) * p.srcPtr.pitch +
                             p.srcPos.x * a.elemSize;
            const size_t d =
                (((p.dstPos.z + z) * a.extent.height + p.dstPos.y + y) * a.extent.width +
                 p.dstPos.x) *
                a.elemSize;
            std::memcpy(dst + d, src + s, rowBytes);
        }
    }
    kern::adviseHugePages(a.handle, a.extent.width * a.extent.height * a.extent.depth * a.elemSize);
    return Status::Success;
}

Status memcpyToArray(Array* a, size_t wOffset, size_t hOffset, const void* src, size_t bytes,
                     MemcpyKind kind) {
    if (kind != MemcpyKind::HostToDevice || a->dims > 2 || hOffset >= a->extent.height ||
        wOffset >= a->extent.width)
        return Status::InvalidValue;
    const size_t start = (hOffset * a->extent.width + wOffset) * a->elemSize;
    const size_t total = a->extent.width * a->extent.height * a->elemSize;
    if (bytes > total - start) return Status::InvalidValue;
    if (bytes) std::memcpy(static_cast<unsigned char*>(a->handle) + start, src, bytes);
    return Status::Success;
}

Status memcpyToSymbol(ConstantSymbol symbol, const void* src, size_t bytes, size_t offset) {
    unsigned char* dst = symbol == ConstantSymbol::c_invViewMatrix
                             ? reinterpret_cast<unsigned char*>(&g_invViewMatrix)
                             : reinterpret_cast<unsigned char*>(&g_box);
    std::memcpy(dst + offset, src, bytes);
    return Status::Success;
}

// --- linear memory -------------------------------------------------------------------

Status deviceMalloc(void** ptr, size_t bytes) { return mallocHost(ptr, bytes); }
Status deviceFree(void* ptr) { return freeHost(ptr); }

// Zero-byte requests may come with null pointers, which memmove and memset
// must not see.
Status copyBytes(void* dst, const void* src, size_t bytes, MemcpyKind) {
    if (bytes) std::memmove(dst, src, bytes);
    return Status::Success;
}

Status setBytes(void* ptr, int value, size_t bytes) {
    if (bytes) std::memset(ptr, value, bytes);
    return Status::Success;
}

// --- launch -----------------------------------------------------------------------

// Four bytes: vector loads read a whole word at the last voxel.
alignas(4) const uint8_t kZeroVoxel[4] = {0, 0, 0, 0};
const float4 kZeroEntry = make_float4(0.0f, 0.0f, 0.0f, 0.0f);

// The kernel counts texels in an int.
bool fitsInt(size_t n) { return n <= 2147483647u; }

// An unbound texture reads as zero, like a texture with no storage.
Status volumeSampler(const TextureReference& t, kern::VolumeSampler& s) {
    const Array* a = t.array;
    if (t.dims != 3 || t.readMode != ReadMode::NormalizedFloat || !clampsEveryAxis(t))
        return Status::NotSupported;
    if (!a) {
        s = kern::VolumeSampler{kZeroVoxel, 1, 1, 1, 1.0f, 1.0f, 1.0f};
        return Status::Success;
    }
    if (a->owner != &cpuBackend) return Status::InvalidResourceHandle;
    if (a->elemSize != 1 || t.channelDesc.f != ChannelFormatKind::Unsigned ||
        !fitsInt(a->extent.width) || !fitsInt(a->extent.height) || !fitsInt(a->extent.depth))
        return Status::NotSupported;
    s.data = static_cast<const uint8_t*>(a->handle);
    s.nx = static_cast<int>(a->extent.width);
    s.ny = static_cast<int>(a->extent.height);
    s.nz = static_cast<int>(a->extent.depth);
    s.sx = t.normalized ? static_cast<float>(s.nx) : 1.0f;
    s.sy = t.normalized ? static_cast<float>(s.ny) : 1.0f;
    s.sz = t.normalized ? static_cast<float>(s.nz) : 1.0f;
    return Status::Success;
}

Status transferSampler(const TextureReference& t, kern::TransferSampler& s) {
    const Array* a = t.array;
    if (t.dims != 1 || t.readMode != ReadMode::ElementType || !clampsEveryAxis(t))
        return Status::NotSupported;
    if (!a) {
        s = kern::TransferSampler{&kZeroEntry, 1, 1.0f};
        return Status::Success;
    }
    if (a->owner != &cpuBackend) return Status::InvalidResourceHandle;
    if (a->elemSize != sizeof(float4) || t.channelDesc.f != ChannelFormatKind::Float ||
        !fitsInt(a->extent.width))
        return Status::NotSupported;
    s.data = static_cast<const float4*>(a->handle);
    s.n = static_cast<int>(a->extent.width);
    s.s = t.normalized ? static_cast<float>(s.n) : 1.0f;
    return Status::Success;
}

// CIRROVEX_VECTOR, read at the first launch of the process, so that a user
// or a test run can force each of the kernel's paths. Unset, it leaves the
// path alone (the widest the processor has, unless a caller chose another).
void applyVectorEnvironment() {
    const char* value = std::getenv("CIRROVEX_VECTOR");
    if (!value || !*value) return;
    std::string note;
    const kern::VectorChoice c = kern::vectorChoiceFor(value, kern::supportedVectorPath(), note);
    kern::setVectorPath(c.path);
    kern::setAvx2Reads(c.reads);
    if (!note.empty()) std::fputs(note.c_str(), stderr);
}

Status launchRender(dim3 grid, dim3 block, const RenderArgs& args, unsigned int firstBlockRow) {
    static const bool vectorChosen = (applyVectorEnvironment(), true);
    (void)vectorChosen;
    const ModuleRegistration* m = registeredModule();
    kern::CpuLaunch l{};
    Status s = volumeSampler(*m->textures[0], l.volume);
    if (s == Status::Success) s = transferSampler(*m->textures[1], l.transfer);
    if (s != Status::Success) return s;
    if (!args.d_output) return Status::InvalidValue;
    l.grid = grid;
    l.firstBlockRow = firstBlockRow;
    l.block = block;
    l.args = args;
    l.invViewMatrix = g_invViewMatrix;
    l.box = g_box;
    l.volumeLinear = m->textures[0]->filterMode == FilterMode::Linear;
    l.transferLinear = m->textures[1]->filterMode == FilterMode::Linear;
    l.threads = launchThreads();
    l.volumeGeneration = g_volumeChanges;
    kern::renderCpu(l);
    return Status::Success;
}

// The samplers are made afresh for each launch; nothing is kept.
void releaseTextures() {}

}  // namespace

void failNextAllocations(int count, int skip) {
    g_failures = count > 0 ? count : 0;
    g_skips = skip > 0 ? skip : 0;
}

bool allocationShouldFail() {
    if (g_failures <= 0) return false;
    if (g_skips > 0) {
        --g_skips;
        return false;
    }
    --g_failures;
    return true;
}

}  // namespace gpu::cpu

namespace gpu {

const BackendOps cpuBackend = {
    Backend::Cpu,
    cpu::getDeviceCount,
    cpu::getDeviceProperties,
    cpu::getTextureLimits,
    cpu::allocArray,
    cpu::releaseArray,
    cpu::mallocHost,
    cpu::freeHost,
    cpu::memcpy3D,
    cpu::memcpyToArray,
    cpu::memcpyToSymbol,
    cpu::deviceMalloc,
    cpu::deviceFree,
    cpu::copyBytes,
    cpu::setBytes,
    cpu::registerPixelBuffer,
    cpu::unregisterPixelBuffer,
    cpu::mapPixelBuffer,
    cpu::unmapPixelBuffer,
    cpu::launchRender,
    cpu::releaseTextures,
};

}  // namespace gpu
