// UTF-8 checks for strings and symbols that cross the link.
#pragma once
#include <cstddef>
#include <cstdint>

namespace cvx_link {

// True when p[0..n) is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool validUtf8(const uint8_t* p, size_t n);
// Number of characters in well-formed UTF-8 text.
size_t utf8Length(const uint8_t* p, size_t n);

}  // namespace cvx_link
