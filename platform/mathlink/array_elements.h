// Array element types (the MLINT8 ... MLCOMPLEX128 codes of mathlink.h): their sizes, their
// kinds, and reading one element as a number.
#pragma once
#include <cstdint>
#include <cstring>

#include "mathlink.h"

namespace cvx_link {

// Bytes per element of an array element type; 0 for an unknown type.
int elementSize(uint8_t type);
bool elementIsInteger(uint8_t type);
bool elementIsReal(uint8_t type);
bool elementIsComplex(uint8_t type);
bool elementTypeAllowed(uint8_t form, uint8_t type);

namespace detail {
template <class S>
S load(const uint8_t* at) {
    S v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
}  // namespace detail

// One integer or real element converted straight to T (float, double or a wide integer), so that a
// 64-bit integer is rounded once, not through double first. Complex elements give 0.
template <class T>
T elementAs(uint8_t type, const uint8_t* at) {
    using detail::load;
    switch (type) {
        case MLINT8:
            return static_cast<T>(load<int8_t>(at));
        case MLINT16:
            return static_cast<T>(load<int16_t>(at));
        case MLINT32:
            return static_cast<T>(load<int32_t>(at));
        case MLINT64:
            return static_cast<T>(load<int64_t>(at));
        case MLUINT8:
            return static_cast<T>(*at);
        case MLUINT16:
            return static_cast<T>(load<uint16_t>(at));
        case MLUINT32:
            return static_cast<T>(load<uint32_t>(at));
        case MLUINT64:
            return static_cast<T>(load<uint64_t>(at));
        case MLREAL32:
            return static_cast<T>(load<float>(at));
        case MLREAL64:
            return static_cast<T>(load<double>(at));
        default:
            return 0;
    }
}

// One integer element as int64; false (and INT64_MAX) for an unsigned 64-bit value above it.
bool elementAsInt64(uint8_t type, const uint8_t* at, int64_t* v);

}  // namespace cvx_link
