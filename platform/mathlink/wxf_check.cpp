// Structural check of received WXF: every frame is walked once, in full, when it is taken off
// the transport, so the readers can rely on well-formed data afterwards.
#include <cstdio>
#include <cstring>
#include <vector>

#include "utf8.h"
#include "varint.h"
#include "wxf_format.h"

namespace cvx_link {

namespace {

std::string at(const char* what, size_t pos) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s at byte %zu", what, pos);
    return buf;
}

bool readCount(const uint8_t* p, size_t n, size_t* pos, uint64_t* v, std::string* why) {
    size_t start = *pos;
    switch (decodeVarint(p, n, pos, v)) {
        case VarintResult::ok:
            return true;
        case VarintResult::truncated:
            *why = at("truncated length", start);
            return false;
        default:
            *why = at("length varint longer than 10 bytes", start);
            return false;
    }
}

}  // namespace

bool bigNumberTextOk(uint8_t token, const uint8_t* s, size_t n) {
    if (n == 0) return false;
    bool digit = false;
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = s[i];
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (token == tok::bigInt) {
            if (!(c == '-' && i == 0)) return false;
        } else if (!std::strchr("+-.`*^eE", c) || c == 0) {
            return false;
        }
    }
    return digit;
}

bool parseArray(const uint8_t* p, size_t n, size_t pos, ArrayHeader* h, std::string* why) {
    size_t start = pos;
    h->form = p[pos++];
    if (pos >= n) return *why = at("truncated array", start), false;
    h->type = p[pos++];
    if (!elementTypeAllowed(h->form, h->type)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "bad element type 0x%02x for a %s array", h->type,
                      h->form == tok::packed ? "packed" : "numeric");
        return *why = at(buf, start), false;
    }
    uint64_t rank;
    if (!readCount(p, n, &pos, &rank, why)) return false;
    if (rank == 0 || rank > kMaxRank) return *why = at("array rank not in 1..64", start), false;
    h->rank = static_cast<int>(rank);
    uint64_t product = 1;
    bool overflow = false, zero = false;
    for (int i = 0; i < h->rank; ++i) {
        if (!readCount(p, n, &pos, &h->dims[i], why)) return false;
        if (h->dims[i] == 0)
            zero = true;
        else if (__builtin_mul_overflow(product, h->dims[i], &product))
            overflow = true;
    }
    // A zero dimension makes the array empty, but the other dimensions must still be sane.
    if (overflow) return *why = at("array dimension product overflows", start), false;
    h->count = zero ? 0 : product;
    uint64_t bytes;
    if (__builtin_mul_overflow(h->count, static_cast<uint64_t>(elementSize(h->type)), &bytes) ||
        bytes > n - pos) {
        return *why = at("array dimensions exceed the bytes that follow", start), false;
    }
    h->data = pos;
    h->end = pos + bytes;
    return true;
}

bool walkExpression(const uint8_t* p, size_t n, size_t pos, size_t* end, std::string* why) {
    struct Level {
        uint64_t remaining;
        uint8_t kind;  // tok::function, tok::assoc or tok::rule
    };
    std::vector<Level> stack;
    int nesting = 0;
    for (;;) {
        // An association's items are rules: a marker, then key and value.
        if (!stack.empty() && stack.back().kind == tok::assoc) {
            if (pos >= n) return *why = at("truncated association", pos), false;
            if (p[pos] != tok::rule && p[pos] != tok::ruleDelayed)
                return *why = at("association entry is not a rule", pos), false;
            ++pos;
            stack.push_back({2, tok::rule});
        }
        if (pos >= n) return *why = at("truncated expression", pos), false;
        size_t start = pos;
        uint8_t t = p[pos++];
        uint64_t len;
        switch (t) {
            case tok::function:
            case tok::assoc:
                if (!readCount(p, n, &pos, &len, why)) return false;
                // Every item takes at least one byte; a count above what follows is a lie.
                if (len > n - pos)
                    return *why = at("count exceeds the bytes that follow", start), false;
                if (t == tok::assoc && len == 0) break;
                if (++nesting > kMaxNesting)
                    return *why = at("nesting deeper than 1024 levels", start), false;
                stack.push_back({t == tok::function ? len + 1 : len, t});
                continue;
            case tok::symbol:
            case tok::string:
            case tok::binary:
            case tok::bigInt:
            case tok::bigReal:
                if (!readCount(p, n, &pos, &len, why)) return false;
                if (len > n - pos) return *why = at("truncated string or number", start), false;
                if ((t == tok::symbol || t == tok::string) && !validUtf8(p + pos, len))
                    return *why = at("invalid UTF-8", start), false;
                if ((t == tok::bigInt || t == tok::bigReal) && !bigNumberTextOk(t, p + pos, len))
                    return *why = at("bad big number text", start), false;
                pos += len;
                break;
            case tok::int8:
            case tok::int16:
            case tok::int32:
            case tok::int64:
            case tok::real: {
                size_t size = t == tok::int8 ? 1 : t == tok::int16 ? 2 : t == tok::int32 ? 4 : 8;
                if (size > n - pos) return *why = at("truncated number", start), false;
                pos += size;
                break;
            }
            case tok::packed:
            case tok::numeric: {
                ArrayHeader h;
                if (!parseArray(p, n, start, &h, why)) return false;
                pos = h.end;
                break;
            }
            default: {
                char buf[48];
                std::snprintf(buf, sizeof buf, "unknown token 0x%02x", t);
                return *why = at(buf, start), false;
            }
        }
        // One item complete: count it against the levels it closes.
        while (!stack.empty()) {
            if (--stack.back().remaining > 0) break;
            if (stack.back().kind != tok::rule) --nesting;
            stack.pop_back();
        }
        if (stack.empty()) {
            *end = pos;
            return true;
        }
    }
}

bool checkBody(const uint8_t* p, size_t n, size_t pos, std::string* why) {
    size_t end;
    if (!walkExpression(p, n, pos, &end, why)) return false;
    if (end != n) return *why = at("bytes after the expression", end), false;
    return true;
}

}  // namespace cvx_link
