// WXF varints: 7 bits per byte, least significant group first, high bit on all but the last.
#pragma once
#include <cstddef>
#include <cstdint>

namespace cvx_link {

constexpr int kMaxVarintBytes = 10;

// Writes the shortest encoding of v into out (room for kMaxVarintBytes); returns its length.
inline int encodeVarint(uint64_t v, uint8_t* out) {
    int n = 0;
    while (v >= 0x80) {
        out[n++] = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    out[n++] = static_cast<uint8_t>(v);
    return n;
}

enum class VarintResult { ok, truncated, tooLong };

// Reads a varint of at most 10 bytes whose value fits 64 bits from p[*pos..n).
inline VarintResult decodeVarint(const uint8_t* p, size_t n, size_t* pos, uint64_t* value) {
    uint64_t v = 0;
    for (int i = 0; i < kMaxVarintBytes; ++i) {
        if (*pos >= n) return VarintResult::truncated;
        uint8_t byte = p[(*pos)++];
        uint64_t group = byte & 0x7F;
        // The tenth byte may carry only the top bit of a 64-bit value.
        if (i == 9 && group > 1) return VarintResult::tooLong;
        v |= group << (7 * i);
        if (!(byte & 0x80)) {
            *value = v;
            return VarintResult::ok;
        }
    }
    return VarintResult::tooLong;
}

}  // namespace cvx_link
