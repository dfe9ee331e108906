/*
 * Sends one list per GPU to a MathLink peer, each a list of 16 rules from a property name to its
 * value. The counts put first must match the number of items written after them.
 */
#include "render/device_report.h"

#include <climits>
#include <cstddef>

#include "platform/gpu/gpu_runtime.h"

namespace {

void putKey(MLINK link, const char* key) {
    // Opens a two-argument Rule and fills its first slot, so each caller must then put exactly one
    // value.
    MLPutFunction(link, "Rule", 2);
    MLPutString(link, key);
}

// Byte sizes go out as 32-bit integers when they fit, else whole as 64-bit:
// host memory and large GPUs exceed the 32-bit range.
void putSize(MLINK link, const char* key, size_t bytes) {
    // Example: 6 GiB is 6442450944, which is above INT_MAX, so it goes out as a 64-bit integer.
    // Values above LLONG_MAX are clamped.
    putKey(link, key);
    if (bytes <= static_cast<size_t>(INT_MAX))
        MLPutInteger32(link, static_cast<int>(bytes));
    else
        MLPutInteger64(link, bytes > static_cast<size_t>(LLONG_MAX)
                                 ? LLONG_MAX
                                 : static_cast<long long>(bytes));
}

void putInt(MLINK link, const char* key, int value) {
    putKey(link, key);
    MLPutInteger(link, value);
}

void putInts(MLINK link, const char* key, const int* values) {
    putKey(link, key);
    // Sends exactly three entries from values.
    MLPutIntegerList(link, values, 3);
}

}  // namespace

void report_device(MLINK link) {
    int count = 0;
    gpu::getDeviceCount(&count);
    // A negative count is treated as no devices. Starting count at 0 covers a query that leaves it
    // unset.
    if (count < 0) count = 0;
    MLPutFunction(link, "List", count);
    for (int i = 0; i < count; ++i) {
        // A query that fails leaves a zeroed record: an empty name and zeros.
        gpu::DeviceProp p{};
        gpu::getDeviceProperties(&p, i);
        // Forcing the last byte to NUL keeps MLPutString within the name buffer even when a name
        // fills it.
        p.name[sizeof p.name - 1] = '\0';
        MLPutFunction(link, "List", 16);
        putKey(link, "DeviceName");
        MLPutString(link, p.name);
        putSize(link, "TotalGlobalMemory", p.totalGlobalMem);
        putSize(link, "SharedMemoryPerBlock", p.sharedMemPerBlock);
        putInt(link, "RegistersPerBlock", p.regsPerBlock);
        putInt(link, "WarpSize", p.warpSize);
        putSize(link, "MemoryPitch", p.memPitch);
        putInt(link, "ThreadsPerBlock", p.maxThreadsPerBlock);
        putInts(link, "MaximalThreadDimensions", p.maxThreadsDim);
        putInts(link, "MaximalGridSize", p.maxGridSize);
        putSize(link, "TotalConstantMemory", p.totalConstMem);
        putInt(link, "Major", p.major);
        putInt(link, "Minor", p.minor);
        putInt(link, "ClockRate", p.clockRate);
        putSize(link, "TextureAlignment", p.textureAlignment);
        putInt(link, "DeviceOverlap", p.deviceOverlap);
        putInt(link, "MultiProcessorCount", p.multiProcessorCount);
    }
}
