/*
 * Reads raw samples of each SampleType, applies the file's linear scaling, and either measures
 * their finite range or maps them to bytes through a window. withType turns the runtime type into
 * a compile-time one by calling a generic lambda with a null pointer of that type. valueAt then
 * reads sample k of that type from the buffer. defaultWindow picks the window that samplesToBytes
 * later applies.
 */
#include "tools/sample_window.h"

#include <cmath>
#include <cstring>

namespace cvx {

namespace {

// Calls f with a typed null pointer of the sample type, to pick the template.
template <typename F>
auto withType(SampleType type, F f) {
    switch (type) {
        case SampleType::U8:
        case SampleType::Bool:
            return f(static_cast<const uint8_t*>(nullptr));
        case SampleType::I8:
            return f(static_cast<const int8_t*>(nullptr));
        case SampleType::U16:
            return f(static_cast<const uint16_t*>(nullptr));
        case SampleType::I16:
            return f(static_cast<const int16_t*>(nullptr));
        case SampleType::U32:
            return f(static_cast<const uint32_t*>(nullptr));
        case SampleType::I32:
            return f(static_cast<const int32_t*>(nullptr));
        case SampleType::U64:
            return f(static_cast<const uint64_t*>(nullptr));
        case SampleType::I64:
            return f(static_cast<const int64_t*>(nullptr));
        case SampleType::F32:
            return f(static_cast<const float*>(nullptr));
        case SampleType::F64:
            break;
    }
    // F64, and any value outside the listed cases, reads as double.
    return f(static_cast<const double*>(nullptr));
}

template <typename T>
double valueAt(const void* data, size_t k, Scaling s) {
    T v;
    // memcpy reads the sample without requiring the buffer to be aligned for T.
    std::memcpy(&v, static_cast<const uint8_t*>(data) + k * sizeof(T), sizeof(T));
    return s.slope * static_cast<double>(v) + s.inter;
}

// Booleans read as bytes; any byte above the window's 1 counts as true.
constexpr std::array<double, 2> kBoolWindow = {0.0, 1.0};

}  // namespace

size_t sampleSize(SampleType type) {
    return withType(type, []<typename T>(const T*) { return sizeof(T); });
}

const char* sampleTypeName(SampleType type) {
    static const char* const kNames[] = {"uint8",  "int8",  "uint16",  "int16",   "uint32", "int32",
                                         "uint64", "int64", "float32", "float64", "bool"};
    // Indexed by the enumerator's position, so this list must follow the declaration order of
    // SampleType.
    return kNames[static_cast<int>(type)];
}

std::optional<std::array<double, 2>> sampleRange(const void* data, size_t count, SampleType type,
                                                 Scaling scaling) {
    return withType(type, [&]<typename T>(const T*) -> std::optional<std::array<double, 2>> {
        double lo = INFINITY, hi = -INFINITY;
        for (size_t k = 0; k < count; ++k) {
            const double v = valueAt<T>(data, k, scaling);
            if (!std::isfinite(v)) continue;
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        // lo stays above hi when no sample is finite, including when count is 0.
        if (lo > hi) return std::nullopt;
        return std::array<double, 2>{lo, hi};
    });
}

bool isIdentity(Scaling scaling) { return scaling.slope == 1.0 && scaling.inter == 0.0; }

std::optional<std::array<double, 2>> defaultWindow(const void* data, size_t count, SampleType type,
                                                   Scaling scaling) {
    if (type == SampleType::Bool) return kBoolWindow;
    if (type == SampleType::U8 && isIdentity(scaling)) return std::nullopt;
    // When no sample is finite the window is 0,0; samplesToBytes then maps values at or above 0 to
    // 255, and the rest, NaN included, to 0.
    return sampleRange(data, count, type, scaling).value_or(std::array<double, 2>{0.0, 0.0});
}

void samplesToBytes(const void* data, size_t count, SampleType type, Scaling scaling, double lo,
                    double hi, uint8_t* out) {
    // Halves keep the differences finite for any finite lo and hi.
    const double width = 0.5 * hi - 0.5 * lo;
    withType(type, [&]<typename T>(const T*) {
        for (size_t k = 0; k < count; ++k) {
            const double v = valueAt<T>(data, k, scaling);
            // The hi test comes first, so a window with lo equal to hi sends every value to 255 or
            // 0 and never divides by a zero width.
            if (v >= hi) {
                out[k] = 255;
            } else if (!(v > lo)) {
                out[k] = 0;
            } else {
                // With lo 0 and hi 100, v 50 gives width 50 and t 0.5, so floor(128.0) stores 128.
                const double t = (0.5 * v - 0.5 * lo) / width;
                out[k] = static_cast<uint8_t>(std::fmin(std::floor(255.0 * t + 0.5), 255.0));
            }
        }
        return 0;
    });
}

}  // namespace cvx
