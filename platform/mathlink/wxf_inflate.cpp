#include "wxf_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "mathlink.h"
#include "wxf_format.h"

namespace cvx_link {

namespace {

// Output is checked at least this often, so a document that goes wrong early is refused
// after a few kilobytes however far it would inflate.
constexpr size_t kCheckStep = 64 * 1024;

std::string aboveLimit(uint64_t limit) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "inflated document above the limit of %llu bytes",
                  static_cast<unsigned long long>(limit));
    return buf;
}

}  // namespace

int inflateDocument(const uint8_t* z, size_t n, uint64_t limit, ByteBuffer& out, std::string* why) {
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return *why = "cannot start zlib", MLEMEM;
    ExprCheck check;
    Check state = Check::needMore;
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
                *why = aboveLimit(limit);
                result = MLEOVERSIZE;
                break;
            }
            if (!reserveExact(out, cap)) {
                *why = "out of memory inflating a document";
                result = MLEMEM;
                break;
            }
        }
        size_t room = std::min(out.capacity - out.size, kCheckStep);
        s.next_out = out.data + out.size;
        s.avail_out = static_cast<uInt>(room);
        int rc = inflate(&s, Z_NO_FLUSH);
        out.size += room - s.avail_out;
        bool ended = rc == Z_STREAM_END;
        // The structure first: a document wrong from its start is malformed, however far it
        // would inflate. Until the stream ends, it may hold up to `limit` bytes.
        // Past the limit, an item cut short there is no fault of its own.
        bool over = out.size > limit, exact = ended && !over;
        size_t seen = std::min<uint64_t>(out.size, limit);
        if (state == Check::needMore) {
            check.boundIsLimit = !exact;
            state = checkSome(check, out.data, seen, exact ? seen : over ? limit + 1 : limit, why);
        }
        if (state == Check::malformed) {
            result = MLEMALFORMED;
            break;
        }
        if (state == Check::tooLarge) {
            *why = aboveLimit(limit) + ": " + *why;
            result = MLEOVERSIZE;
            break;
        }
        if (state == Check::complete && check.pos < out.size) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "bytes after the expression at byte %zu", check.pos);
            *why = buf;
            result = MLEMALFORMED;
            break;
        }
        if (over) {
            *why = aboveLimit(limit);
            result = MLEOVERSIZE;
            break;
        }
        if (ended) {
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
