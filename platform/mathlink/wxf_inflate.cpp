#include "wxf_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "mathlink.h"

namespace cvx_link {

int inflateDocument(const uint8_t* z, size_t n, uint64_t limit, ByteBuffer& out, std::string* why) {
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return *why = "cannot start zlib", MLEMEM;
    s.next_in = const_cast<Bytef*>(z);
    int result = MLEOK;
    size_t fed = 0;
    for (;;) {
        // zlib counts in 32-bit units; feed large inputs in slices.
        if (s.avail_in == 0 && fed < n) {
            size_t slice = std::min<size_t>(n - fed, 1u << 30);
            s.next_in = const_cast<Bytef*>(z + fed);
            s.avail_in = static_cast<uInt>(slice);
            fed += slice;
        }
        if (out.size == out.capacity) {
            // Grow with what is produced, and one byte past the limit to detect overflow.
            uint64_t cap = std::min<uint64_t>(limit + 1, std::max<size_t>(out.capacity * 2, 65536));
            if (cap <= out.capacity) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "inflated document above the limit of %llu bytes",
                              static_cast<unsigned long long>(limit));
                *why = buf;
                result = MLEOVERSIZE;
                break;
            }
            if (!reserveExact(out, cap)) {
                *why = "out of memory inflating a document";
                result = MLEMEM;
                break;
            }
        }
        size_t room = std::min<size_t>(out.capacity - out.size, 1u << 30);
        s.next_out = out.data + out.size;
        s.avail_out = static_cast<uInt>(room);
        int rc = inflate(&s, Z_NO_FLUSH);
        out.size += room - s.avail_out;
        if (out.size > limit) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "inflated document above the limit of %llu bytes",
                          static_cast<unsigned long long>(limit));
            *why = buf;
            result = MLEOVERSIZE;
            break;
        }
        if (rc == Z_STREAM_END) {
            if (s.avail_in != 0 || fed < n) {
                *why = "bytes after the compressed data";
                result = MLEMALFORMED;
            }
            break;
        }
        if (rc == Z_BUF_ERROR && s.avail_in == 0 && fed >= n) {
            *why = "truncated compressed data";
            result = MLEMALFORMED;
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            *why = std::string("bad compressed data: ") + (s.msg ? s.msg : "zlib error");
            result = MLEMALFORMED;
            break;
        }
    }
    inflateEnd(&s);
    return result;
}

}  // namespace cvx_link
