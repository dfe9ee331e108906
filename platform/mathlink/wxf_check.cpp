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

// The outcome when a token is cut short at `avail`: it may yet arrive, unless the document
// is complete.
Check cutShort(size_t avail, uint64_t bound, const char* what, size_t pos, std::string* why) {
    if (avail < bound) return Check::needMore;
    *why = at(what, pos);
    return Check::malformed;
}

Check readCount(const uint8_t* p, size_t avail, uint64_t bound, size_t* pos, uint64_t* v,
                std::string* why) {
    size_t start = *pos;
    switch (decodeVarint(p, avail, pos, v)) {
        case VarintResult::ok:
            return Check::complete;
        case VarintResult::truncated:
            return cutShort(avail, bound, "truncated length", start, why);
        default:
            *why = at("length varint longer than 10 bytes", start);
            return Check::malformed;
    }
}

Check bad(std::string* why, const char* what, size_t pos) {
    *why = at(what, pos);
    return Check::malformed;
}

// An item longer than the bytes that can follow: a lie about a document of known size, or
// more than a document under the limit can hold.
Check beyond(bool boundIsLimit, std::string* why, const char* what, size_t pos) {
    if (!boundIsLimit) return bad(why, what, pos);
    *why = at("an item too large for the limit", pos);
    return Check::tooLarge;
}

// Checks the one token at `start` once all of it is present; sets *next just past it and, for
// a function or an association, *count to its items (else leaves it alone).
Check checkToken(const uint8_t* p, size_t avail, uint64_t bound, bool boundIsLimit, size_t start,
                 size_t* next, uint64_t* count, std::string* why) {
    size_t pos = start + 1;
    uint8_t t = p[start];
    uint64_t len;
    Check r;
    switch (t) {
        case tok::function:
        case tok::assoc:
            if ((r = readCount(p, avail, bound, &pos, &len, why)) != Check::complete) return r;
            // Every item takes at least one byte; a count above what can follow is a lie.
            if (len > bound - pos)
                return beyond(boundIsLimit, why, "count exceeds the bytes that follow", start);
            *count = len;
            break;
        case tok::symbol:
        case tok::string:
        case tok::binary:
        case tok::bigInt:
        case tok::bigReal:
            if ((r = readCount(p, avail, bound, &pos, &len, why)) != Check::complete) return r;
            if (len > bound - pos)
                return beyond(boundIsLimit, why, "truncated string or number", start);
            if (len > avail - pos) return Check::needMore;
            if ((t == tok::symbol || t == tok::string) && !validUtf8(p + pos, len))
                return bad(why, "invalid UTF-8", start);
            if ((t == tok::bigInt || t == tok::bigReal) && !bigNumberTextOk(t, p + pos, len))
                return bad(why, "bad big number text", start);
            pos += len;
            break;
        case tok::int8:
        case tok::int16:
        case tok::int32:
        case tok::int64:
        case tok::real: {
            size_t size = t == tok::int8 ? 1 : t == tok::int16 ? 2 : t == tok::int32 ? 4 : 8;
            if (size > avail - pos) return cutShort(avail, bound, "truncated number", start, why);
            pos += size;
            break;
        }
        case tok::packed:
        case tok::numeric: {
            ArrayHeader h;
            r = parseArrayHeader(p, avail, bound, start, &h, why);
            if (r == Check::tooLarge)
                return beyond(boundIsLimit, why, "array dimensions exceed the bytes that follow",
                              start);
            if (r != Check::complete) return r;
            if (h.end > avail) return Check::needMore;
            pos = h.end;
            break;
        }
        default: {
            char buf[48];
            std::snprintf(buf, sizeof buf, "unknown token 0x%02x", t);
            return bad(why, buf, start);
        }
    }
    *next = pos;
    return Check::complete;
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

Check parseArrayHeader(const uint8_t* p, size_t avail, uint64_t bound, size_t pos, ArrayHeader* h,
                       std::string* why) {
    size_t start = pos;
    h->form = p[pos++];
    if (pos >= avail) return cutShort(avail, bound, "truncated array", start, why);
    h->type = p[pos++];
    if (!elementTypeAllowed(h->form, h->type)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "bad element type 0x%02x for a %s array", h->type,
                      h->form == tok::packed ? "packed" : "numeric");
        return bad(why, buf, start);
    }
    uint64_t rank;
    Check r;
    if ((r = readCount(p, avail, bound, &pos, &rank, why)) != Check::complete) return r;
    if (rank == 0 || rank > kMaxRank) return bad(why, "array rank not in 1..64", start);
    h->rank = static_cast<int>(rank);
    uint64_t product = 1;
    bool overflow = false, zero = false;
    for (int i = 0; i < h->rank; ++i) {
        if ((r = readCount(p, avail, bound, &pos, &h->dims[i], why)) != Check::complete) return r;
        if (h->dims[i] == 0)
            zero = true;
        else if (__builtin_mul_overflow(product, h->dims[i], &product))
            overflow = true;
    }
    // A zero dimension makes the array empty, but the other dimensions must still be sane.
    if (overflow) return bad(why, "array dimension product overflows", start);
    h->count = zero ? 0 : product;
    uint64_t bytes;
    if (__builtin_mul_overflow(h->count, static_cast<uint64_t>(elementSize(h->type)), &bytes) ||
        bytes > bound - pos) {
        *why = at("array dimensions exceed the bytes that follow", start);
        return Check::tooLarge;
    }
    h->data = pos;
    h->end = pos + bytes;
    return Check::complete;
}

bool parseArray(const uint8_t* p, size_t n, size_t pos, ArrayHeader* h, std::string* why) {
    return parseArrayHeader(p, n, n, pos, h, why) == Check::complete;
}

Check checkSome(ExprCheck& c, const uint8_t* p, size_t avail, uint64_t bound, std::string* why) {
    for (;;) {
        // An association's items are rules: a marker, then key and value.
        if (!c.stack.empty() && c.stack.back().kind == tok::assoc) {
            if (c.pos >= avail) return cutShort(avail, bound, "truncated association", c.pos, why);
            if (p[c.pos] != tok::rule && p[c.pos] != tok::ruleDelayed)
                return bad(why, "association entry is not a rule", c.pos);
            ++c.pos;
            c.stack.push_back({2, tok::rule});
        }
        if (c.pos >= avail) return cutShort(avail, bound, "truncated expression", c.pos, why);
        uint8_t t = p[c.pos];
        uint64_t count = 0;
        size_t next;
        Check r = checkToken(p, avail, bound, c.boundIsLimit, c.pos, &next, &count, why);
        if (r != Check::complete) return r;
        if (t == tok::function || (t == tok::assoc && count > 0)) {
            if (++c.nesting > kMaxNesting)
                return bad(why, "nesting deeper than 1024 levels", c.pos);
            c.stack.push_back({t == tok::function ? count + 1 : count, t});
            c.pos = next;
            continue;
        }
        c.pos = next;
        // One item complete: count it against the levels it closes.
        while (!c.stack.empty()) {
            if (--c.stack.back().remaining > 0) break;
            if (c.stack.back().kind != tok::rule) --c.nesting;
            c.stack.pop_back();
        }
        if (c.stack.empty()) return Check::complete;
    }
}

bool walkExpression(const uint8_t* p, size_t n, size_t pos, size_t* end, std::string* why) {
    ExprCheck c;
    c.pos = pos;
    if (checkSome(c, p, n, n, why) != Check::complete) return false;
    *end = c.pos;
    return true;
}

bool checkBody(const uint8_t* p, size_t n, size_t pos, std::string* why) {
    size_t end;
    if (!walkExpression(p, n, pos, &end, why)) return false;
    if (end != n) return *why = at("bytes after the expression", end), false;
    return true;
}

}  // namespace cvx_link
