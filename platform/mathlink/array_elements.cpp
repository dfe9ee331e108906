/*
 * Classifies the mathlink element codes by size and kind, and decides which codes an array form
 * may carry. It also reads one integer element as int64. Unsigned codes are the ones from MLUINT8
 * through MLUINT64.
 */
#include "array_elements.h"

namespace cvx_link {

namespace {
bool elementIsUnsigned(uint8_t t) { return t >= MLUINT8 && t <= MLUINT64; }
}  // namespace

int elementSize(uint8_t type) {
    switch (type) {
        case MLINT8:
        case MLUINT8:
            return 1;
        case MLINT16:
        case MLUINT16:
            return 2;
        case MLINT32:
        case MLUINT32:
        case MLREAL32:
            return 4;
        case MLINT64:
        case MLUINT64:
        case MLREAL64:
        case MLCOMPLEX64:
            return 8;
        case MLCOMPLEX128:
            return 16;
        default:
            return 0;
    }
}

bool elementIsInteger(uint8_t t) { return t <= MLINT64 || elementIsUnsigned(t); }
bool elementIsReal(uint8_t t) { return t == MLREAL32 || t == MLREAL64; }
bool elementIsComplex(uint8_t t) { return t == MLCOMPLEX64 || t == MLCOMPLEX128; }

// Unsigned elements exist only in numeric arrays.
bool elementTypeAllowed(uint8_t form, uint8_t t) {
    // A code with no size is refused whatever the form.
    if (elementSize(t) == 0) return false;
    return form == MLNUMERICARRAY || !elementIsUnsigned(t);
}

bool elementAsInt64(uint8_t type, const uint8_t* at, int64_t* v) {
    // A uint64 of 2^63 or more cannot be held in int64. *v becomes INT64_MAX, so callers that
    // ignore the result still get a clamped value.
    if (type == MLUINT64) {
        uint64_t u = detail::load<uint64_t>(at);
        if (u > static_cast<uint64_t>(INT64_MAX)) return *v = INT64_MAX, false;
        return *v = static_cast<int64_t>(u), true;
    }
    if (type == MLINT64) return *v = detail::load<int64_t>(at), true;
    *v = elementAs<int64_t>(type, at);  // narrower integers: exact
    // Every type other than uint64 reports success.
    return true;
}

}  // namespace cvx_link
