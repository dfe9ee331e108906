/*
 * Validates UTF-8 by decoding every multi-byte sequence in full. Counts characters as the bytes
 * that are not continuation bytes, which gives a true character count only for text validUtf8
 * accepts.
 */
#include "utf8.h"

namespace cvx_link {

bool validUtf8(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        uint8_t c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        uint32_t cp, min;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // Fewer than extra + 1 bytes left means the sequence is cut short.
        if (n - i <= static_cast<size_t>(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            uint8_t t = p[i + k];
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Example: C0 80 decodes to 0, which is under the 0x80 minimum, so it is refused as
        // overlong.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

size_t utf8Length(const uint8_t* p, size_t n) {
    size_t chars = 0;
    for (size_t i = 0; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) ++chars;
    return chars;
}

}  // namespace cvx_link
