// A byte b read as the normalized float b / 255, without a division:
// b / 255 = b / 256 + b / 65280, and the rounded sum of the exact b / 256 and
// the rounded b / 65280 is the correctly rounded quotient for every byte
// (checked for all 256 in the tests). The vector paths use it on their lanes.
#pragma once

namespace kern {

template <class T>
static inline T unitFromByte(T b) {
    return b * (1.0f / 256.0f) + b * (1.0f / 65280.0f);
}

}  // namespace kern
