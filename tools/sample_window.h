// Volume samples of any numeric type mapped to the renderer's bytes through
// a value window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace cvx {

// Bool: one byte, 0 false and anything else true (NumPy writes 0 and 1).
enum class SampleType { U8, I8, U16, I16, U32, I32, U64, I64, F32, F64, Bool };

size_t sampleSize(SampleType type);
const char* sampleTypeName(SampleType type);  // "uint8", "float32", "bool", ...

// value = slope * stored + inter, as NIfTI scales its samples.
struct Scaling {
    double slope = 1.0;
    double inter = 0.0;
};

bool isIdentity(Scaling scaling);

// The smallest and largest finite value of `count` native-order samples;
// empty when there is none.
std::optional<std::array<double, 2>> sampleRange(const void* data, size_t count, SampleType type,
                                                 Scaling scaling);

// The window used when none is given: booleans false to true (0 and 1);
// other data their smallest and largest finite value (0, 0 when there is
// none). Empty for 8-bit unsigned data the file does not scale: its bytes
// are taken as they are. Scaled bytes are values in the file's units, so
// they go over their range like any other type.
std::optional<std::array<double, 2>> defaultWindow(const void* data, size_t count, SampleType type,
                                                   Scaling scaling);

// Maps each value v to a byte: 255 at or above `hi`, 0 at or below `lo` (and
// for NaN), else round-half-up 255 (v - lo) / (hi - lo).
void samplesToBytes(const void* data, size_t count, SampleType type, Scaling scaling, double lo,
                    double hi, uint8_t* out);

}  // namespace cvx
