// A byte b read as the normalized float b / 255: by table in the plain
// sampler, and without a division on the vector paths' lanes.
#pragma once

namespace kern {

// b / 255 for every byte, so that a sample costs no division.
struct ByteToUnit {
    float v[256];
};
inline constexpr ByteToUnit kByteToUnit = [] {
    ByteToUnit t{};
    for (int b = 0; b < 256; ++b) t.v[b] = static_cast<float>(b) / 255.0f;
    return t;
}();

// b / 255 = b / 256 + b / 65280, and the rounded sum of the exact b / 256 and
// the rounded b / 65280 is the correctly rounded quotient for every byte
// (checked for all 256 in the tests).
template <class T>
static inline T unitFromByte(T b) {
    return b * (1.0f / 256.0f) + b * (1.0f / 65280.0f);
}

}  // namespace kern
