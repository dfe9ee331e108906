/*
 * Escapes a string byte by byte: bytes 0x20 to 0x7e pass through, and any other becomes \xNN in
 * lowercase hex, high nibble first.
 */
#include "tools/quoted_text.h"

namespace cvx {

std::string printable(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7f) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

}  // namespace cvx
