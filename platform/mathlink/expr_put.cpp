// The put operations: each writes one WXF token (or opens a function or association) into the
// expression being built.
#include <cstring>

#include "link_internal.h"
#include "utf8.h"

using namespace cvx_link;

namespace cvx_link {

namespace {
// Counts the open output levels other than rules, so the key and value of a rule add no depth of
// their own; for example, a stack of function, assoc, rule gives 2.
size_t nesting(const Output& o) {
    size_t n = 0;
    for (const OutLevel& v : o.stack) n += v.kind != tok::rule;
    return n;
}

}  // namespace

// Checks for null text, invalid UTF-8 and empty symbol names before anything is written, so a
// refused put leaves the expression as it was. It then writes the token, a varint length and the
// bytes, and endItem counts the item against its enclosing level. The length comes from strlen, so
// the text ends at its first NUL.
bool putText(MLINK l, uint8_t token, const char* text, const char* what) {
    if (!l || l->err != MLEOK) return false;
    if (!text) return fail(l, MLEPUT, std::string("null ") + what);
    size_t n = std::strlen(text);
    if (!validUtf8(reinterpret_cast<const uint8_t*>(text), n))
        return fail(l, MLEPUT, std::string(what) + " is not valid UTF-8");
    if (token == tok::symbol && n == 0) return fail(l, MLEPUT, "empty symbol name");
    if (!beginItem(l) || !outTokenWithLength(l, token, text, n)) return false;
    endItem(l);
    return true;
}

// Has no null or error check of its own; beginItem does that before any byte is built.
bool putInt64(MLINK l, int64_t v) {
    if (!beginItem(l)) return false;
    uint8_t b[9];
    size_t n;
    // The smallest token that holds the value, as every WXF writer does.
    if (v >= INT8_MIN && v <= INT8_MAX) {
        b[0] = tok::int8, n = 1;
    } else if (v >= INT16_MIN && v <= INT16_MAX) {
        b[0] = tok::int16, n = 2;
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
        b[0] = tok::int32, n = 4;
    } else {
        b[0] = tok::int64, n = 8;
    }
    // Writes the n low bytes, least significant first. The unsigned cast keeps the shift defined
    // for negatives: 300 (0x012C) becomes int16 with bytes 2C 01, and -2 becomes int8 with byte
    // FE.
    for (size_t i = 0; i < n; ++i)
        b[1 + i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
    if (!outBytes(l, b, 1 + n)) return false;
    endItem(l);
    return true;
}

// Writes the container token and its count, then pushes a level that owes `owed` items before it
// closes: count+1 for a function (head plus arguments), the rule count for an association. With
// nothing owed, as in an empty association, the container is itself a finished item and endItem
// counts it at once. Callers check l before calling.
bool putContainer(MLINK l, uint8_t token, int64_t count, uint64_t owed) {
    if (count < 0) return fail(l, MLEPUT, "negative argument count");
    if (nesting(l->out) >= kMaxNesting) return fail(l, MLEPUT, "nesting deeper than 1024 levels");
    if (!beginItem(l) || !outBytes(l, &token, 1) || !outVarint(l, count)) return false;
    if (owed == 0)
        endItem(l);
    else
        l->out.stack.push_back({owed, token});
    return true;
}

bool putRaw(MLINK l, const uint8_t* token, size_t n) {
    if (!beginItem(l) || !outBytes(l, token, n)) return false;
    endItem(l);
    return true;
}

}  // namespace cvx_link

extern "C" {

// The head is checked before putContainer, so a bad head writes nothing. MLPutFunction(l, "f", 2)
// pushes a level owing 3: the head symbol written here, then two arguments. The third endItem pops
// the level.
int MLPutFunction(MLINK l, const char* head, int count) {
    if (!l || l->err != MLEOK) return 0;
    if (!head || !*head) return fail(l, MLEPUT, "function without a head");
    if (!validUtf8(reinterpret_cast<const uint8_t*>(head), std::strlen(head)))
        return fail(l, MLEPUT, "function head is not valid UTF-8");
    if (!putContainer(l, tok::function, count, static_cast<uint64_t>(count) + 1)) return 0;
    return putText(l, tok::symbol, head, "symbol");
}

int MLPutSymbol(MLINK l, const char* name) { return putText(l, tok::symbol, name, "symbol"); }
int MLPutString(MLINK l, const char* text) { return putText(l, tok::string, text, "string"); }
// Each integer put widens to int64 and gets the narrowest token that holds it.
int MLPutInteger(MLINK l, int v) { return putInt64(l, v); }
int MLPutInteger32(MLINK l, int v) { return putInt64(l, v); }
int MLPutInteger64(MLINK l, long long v) { return putInt64(l, v); }

// The real token is followed by the double's 8 bytes in the host's representation, copied with
// memcpy.
int MLPutReal64(MLINK l, double v) {
    if (!beginItem(l)) return 0;
    uint8_t b[9] = {tok::real};
    std::memcpy(b + 1, &v, 8);
    if (!outBytes(l, b, 9)) return 0;
    endItem(l);
    return 1;
}

// The float widens to double, so it goes out as the 8-byte real token.
int MLPutReal32(MLINK l, float v) { return MLPutReal64(l, v); }

// A null text counts as bad text. The text must pass bigNumberTextOk for the given token and is
// written length-prefixed like a string.
static int putBig(MLINK l, uint8_t token, const char* text) {
    if (!l || l->err != MLEOK) return 0;
    size_t n = text ? std::strlen(text) : 0;
    if (!text || !bigNumberTextOk(token, reinterpret_cast<const uint8_t*>(text), n))
        return fail(l, MLEPUT, token == tok::bigInt ? "bad big integer text" : "bad big real text");
    if (!beginItem(l) || !outTokenWithLength(l, token, text, n)) return 0;
    endItem(l);
    return 1;
}

int MLPutBigInteger(MLINK l, const char* digits) { return putBig(l, tok::bigInt, digits); }
int MLPutBigReal(MLINK l, const char* text) { return putBig(l, tok::bigReal, text); }

int MLPutByteString(MLINK l, const unsigned char* bytes, int length) {
    if (!l || l->err != MLEOK) return 0;
    // A null pointer with length 0 is accepted and writes an empty byte string.
    if (length < 0 || (!bytes && length > 0)) return fail(l, MLEPUT, "bad byte string");
    if (!beginItem(l) || !outTokenWithLength(l, tok::binary, bytes, length)) return 0;
    endItem(l);
    return 1;
}

int MLPutAssociation(MLINK l, int rules) {
    if (!l || l->err != MLEOK) return 0;
    // putContainer refuses a negative count; the clamp only keeps the cast of a negative value
    // from wrapping.
    return putContainer(l, tok::assoc, rules, static_cast<uint64_t>(rules < 0 ? 0 : rules));
}

// Writes only the rule marker and skips beginItem, which refuses any item placed directly in an
// association. The pushed level owes 2, the key and the value. When the value ends, endItem pops
// the rule level and counts one rule against the association.
int MLPutRule(MLINK l, int delayed) {
    if (!l || l->err != MLEOK) return 0;
    Output& o = l->out;
    if (o.pieces != Pieces::none) return fail(l, MLEPUT, "a string put in pieces is not finished");
    if (o.stack.empty() || o.stack.back().kind != tok::assoc)
        return fail(l, MLEPUT, "a rule goes only directly into an association");
    uint8_t marker = delayed ? tok::ruleDelayed : tok::rule;
    if (!outBytes(l, &marker, 1)) return 0;
    o.stack.push_back({2, tok::rule});
    return 1;
}

// Validates the form, type and rank, then finds the element count and byte size with overflow
// checks. Dims {3, 4} with 8-byte elements give count 12 and 96 bytes. It writes the form and type
// bytes, the rank, each dimension as a varint, then the raw data.
int MLPutArray(MLINK l, int form, int type, const void* data, const int* dims, int depth) {
    if (!l || l->err != MLEOK) return 0;
    if ((form != MLPACKEDARRAY && form != MLNUMERICARRAY) ||
        !elementTypeAllowed(static_cast<uint8_t>(form), static_cast<uint8_t>(type)))
        return fail(l, MLEPUT, "bad array form or element type");
    if (depth < 1 || depth > kMaxRank || !dims) return fail(l, MLEPUT, "array rank not in 1..64");
    uint64_t count = 1, bytes;
    for (int i = 0; i < depth; ++i) {
        if (dims[i] < 0) return fail(l, MLEPUT, "negative array dimension");
        if (__builtin_mul_overflow(count, static_cast<uint64_t>(dims[i]), &count))
            return fail(l, MLEPUT, "array too large");
    }
    if (__builtin_mul_overflow(count, static_cast<uint64_t>(elementSize(type)), &bytes) ||
        bytes > SIZE_MAX / 2)
        return fail(l, MLEPUT, "array too large");
    // Any zero dimension makes the array empty, and then data may be null.
    if (bytes > 0 && !data) return fail(l, MLEPUT, "array without data");
    uint8_t head[2] = {static_cast<uint8_t>(form), static_cast<uint8_t>(type)};
    if (!beginItem(l) || !outBytes(l, head, 2) || !outVarint(l, depth)) return 0;
    for (int i = 0; i < depth; ++i)
        if (!outVarint(l, dims[i])) return 0;
    if (!outBytes(l, data, bytes)) return 0;
    endItem(l);
    return 1;
}

int MLPutIntegerList(MLINK l, const int* values, int count) {
    static_assert(sizeof(int) == 4, "packed int32 elements are the host's int");
    // A one-dimensional packed int32 array; the address of count serves as its dims.
    return MLPutArray(l, MLPACKEDARRAY, MLINT32, values, &count, 1);
}

int MLPutByteArray(MLINK l, const unsigned char* data, const int* dims, const char** heads,
                   int depth) {
    // Other heads than List have no numeric-array form.
    for (int i = 0; heads && i < depth; ++i)
        if (!heads[i] ||
            (std::strcmp(heads[i], "List") != 0 && std::strcmp(heads[i], "System`List") != 0))
            return l ? fail(l, MLEPUT, "MLPutByteArray with a head other than List") : 0;
    return MLPutArray(l, MLNUMERICARRAY, MLUINT8, data, dims, depth);
}

int MLPutReal32Array(MLINK l, const float* data, const int* dims, int depth) {
    return MLPutArray(l, MLPACKEDARRAY, MLREAL32, data, dims, depth);
}

// Refused while a top-level expression is still open; the error reports the items owed, summed
// over every open level. Otherwise it hands the queued output to writePending.
int MLEndPacket(MLINK l) {
    if (!l || l->err != MLEOK) return 0;
    const Output& o = l->out;
    if (o.pieces != Pieces::none)
        return fail(l, MLEPUT, "MLEndPacket inside a string put in pieces");
    if (o.open) {
        unsigned long long owed = 0;
        for (const OutLevel& v : o.stack) owed += v.owed;
        return fail(
            l, MLEPUT,
            "MLEndPacket with " + std::to_string(owed) + " items still owed to the expression");
    }
    writePending(l, 0);
    return l->err == MLEOK;
}

int MLPutMessage(MLINK l, int code, int arg) {
    // Unlike the put calls, this is allowed while the link holds a clearable error.
    if (!l || (l->err != MLEOK && !clearable(l->err))) return 0;
    // The message frame is its own chunk: frame byte, length 8, then code and arg as 4 bytes each.
    // It goes into the pending queue directly and not through the expression buffer.
    uint8_t frame[10] = {kMessageFrame, 8};
    int32_t c = code, a = arg;
    std::memcpy(frame + 2, &c, 4);
    std::memcpy(frame + 6, &a, 4);
    queueChunk(l, frame, sizeof frame);
    return writeWhilePeerReads(l, 0) ? 1 : 0;
}

int MLFlush(MLINK l) {
    if (!l) return 0;
    // Takes in input that is already available, passing 0, and delivers the messages now due
    // before writing.
    takeIn(l, 0);
    dispatchAll(l);
    // Waits while the peer reads, never for one that has stopped reading: its bytes go out as
    // it reads, from later calls on the link.
    writeWhilePeerReads(l, 0);
    return l->err == MLEOK;
}

}  // extern "C"
