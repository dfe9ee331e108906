/*
 * Walks a received expression document in place for the get calls. peek and peekDoc report the
 * item at the cursor without moving it, and skipItem moves past it. A packed or numeric array can
 * also be entered as a view, which presents each level as a list and each cell as an element
 * without copying. The view keeps the flat index of the next element and, for each open level, how
 * many entries are left. viewSettle closes finished levels and, once the last one closes, puts the
 * cursor just after the array.
 */
#include "reader.h"

#include <cstring>
#include <string>

#include "varint.h"

namespace cvx_link {

namespace {

// Reads the varint at *pos and moves *pos past it.
uint64_t varintAt(const Doc& d, size_t* pos) {
    uint64_t v = 0;
    decodeVarint(d.bytes.data, d.bytes.size, pos, &v);
    return v;
}

// Little-endian n-byte integer, sign-extended from its top bit: for n = 1 and byte 0xFF, u = 0xFF
// has bit 7 set, so all bits from 8 up are set and the result is -1.
int64_t leInt(const uint8_t* p, int n) {
    uint64_t u = 0;
    for (int i = 0; i < n; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
    if (n < 8 && (u >> (8 * n - 1)) & 1) u |= ~uint64_t{0} << (8 * n);  // sign-extend
    return static_cast<int64_t>(u);
}

// Pops every level that has no entries left. With remaining {0, 0}, depth drops to 0 and the
// cursor resumes at the array's end; with {2, 0}, depth drops to 1.
void viewSettle(Cursor& c) {
    ArrayView& v = c.view;
    while (v.depth > 0 && v.remaining[v.depth - 1] == 0) --v.depth;
    if (v.depth == 0) {
        c.inView = false;
        c.pos = v.h.end;
    }
}

// Number of elements under one entry at level `from`: for dims {3, 4}, from 1 gives 4 and from 2
// (the rank) gives 1.
uint64_t viewBlock(const ArrayView& v, int from) {
    uint64_t n = 1;
    for (int i = from; i < v.h.rank; ++i) n *= v.h.dims[i];
    return n;
}

}  // namespace

Item peek(MLINK l) {
    Item it;
    const Cursor& c = l->cur;
    if (!c.doc) return it;
    if (c.inView) {
        const ArrayView& v = c.view;
        // Above the innermost level the next item is a List of the next dimension; at full depth
        // it is the element at the flat index.
        if (v.depth < v.h.rank) {
            it.kind = ItemKind::viewList;
            it.count = v.h.dims[v.depth];
        } else {
            it.kind = ItemKind::viewElement;
            it.type = v.h.type;
            it.at = c.doc->bytes.data + v.h.data + v.flat * elementSize(v.h.type);
        }
        return it;
    }
    return peekDoc(*c.doc, c.pos);
}

// Scalar tokens carry their value directly. Counted tokens (function, association, strings, big
// numbers) set count from the varint and inner to the byte after it, which for a function is its
// head. A position at or past the end yields kind none.
Item peekDoc(const Doc& d, size_t pos) {
    Item it;
    if (pos >= d.bytes.size) return it;
    const uint8_t* p = d.bytes.data;
    it.start = pos;
    uint8_t t = p[pos++];
    switch (t) {
        case tok::function:
            it.kind = ItemKind::function;
            break;
        case tok::assoc:
            it.kind = ItemKind::assoc;
            break;
        case tok::string:
            it.kind = ItemKind::string;
            break;
        case tok::symbol:
            it.kind = ItemKind::symbol;
            break;
        case tok::binary:
            it.kind = ItemKind::binary;
            break;
        case tok::bigInt:
            it.kind = ItemKind::bigInt;
            break;
        case tok::bigReal:
            it.kind = ItemKind::bigReal;
            break;
        case tok::int8:
            it.kind = ItemKind::integer, it.ival = leInt(p + pos, 1);
            return it;
        case tok::int16:
            it.kind = ItemKind::integer, it.ival = leInt(p + pos, 2);
            return it;
        case tok::int32:
            it.kind = ItemKind::integer, it.ival = leInt(p + pos, 4);
            return it;
        case tok::int64:
            it.kind = ItemKind::integer, it.ival = leInt(p + pos, 8);
            return it;
        case tok::real:
            it.kind = ItemKind::real, std::memcpy(&it.rval, p + pos, 8);
            return it;
        case tok::packed:
        case tok::numeric: {
            std::string why;
            it.kind = ItemKind::array;
            // Only the array's header and end are needed here; its elements are read later through
            // a view.
            parseArray(p, d.bytes.size, it.start, &it.array, &why);
            return it;
        }
        default:
            return it;
    }
    it.count = varintAt(d, &pos);
    it.inner = pos;
    return it;
}

const char* kindName(const Item& it) {
    switch (it.kind) {
        case ItemKind::none:
            return "the end of the expression";
        case ItemKind::function:
            return "a function";
        case ItemKind::assoc:
            return "an association";
        case ItemKind::string:
            return "a string";
        case ItemKind::symbol:
            return "a symbol";
        case ItemKind::binary:
            return "a binary string";
        case ItemKind::integer:
        case ItemKind::bigInt:
            return "an integer";
        case ItemKind::real:
        case ItemKind::bigReal:
            return "a real";
        case ItemKind::array:
            return "an array";
        case ItemKind::viewList:
            return "a list";
        case ItemKind::viewElement:
            return elementIsComplex(it.type) ? "a complex number"
                   : elementIsReal(it.type)  ? "a real"
                                             : "an integer";
    }
    return "something else";
}

int readError(MLINK l, const char* expected, const Item& found) {
    return fail(l, MLEGET, std::string("expected ") + expected + ", found " + kindName(found));
}

size_t itemEnd(const Doc& d, size_t pos) {
    size_t end = d.bytes.size;
    std::string why;
    walkExpression(d.bytes.data, d.bytes.size, pos, &end, &why);
    return end;
}

// Matches the name bare or with the System` context: "System`ReturnPacket" has n = 19 = 12 + 7. On
// a match, *after is the byte after the symbol.
bool headIs(const Doc& d, size_t head, const char* name, size_t* after) {
    const uint8_t* p = d.bytes.data;
    if (p[head] != tok::symbol) return false;
    size_t pos = head + 1;
    uint64_t n = varintAt(d, &pos);
    const char* s = reinterpret_cast<const char*>(p + pos);
    size_t len = std::strlen(name);
    bool match =
        (n == len && std::memcmp(s, name, len) == 0) ||
        (n == len + 7 && std::memcmp(s, "System`", 7) == 0 && std::memcmp(s + 7, name, len) == 0);
    if (match) *after = pos + n;
    return match;
}

// A list entry skips its whole block of elements at once, for example 4 flat elements for one row
// of a 3x4 array.
void skipItem(MLINK l, const Item& it) {
    Cursor& c = l->cur;
    switch (it.kind) {
        case ItemKind::none:
            return;
        case ItemKind::viewElement:
            ++c.view.flat;
            --c.view.remaining[c.view.depth - 1];
            viewSettle(c);
            return;
        case ItemKind::viewList:
            c.view.flat += viewBlock(c.view, c.view.depth);
            --c.view.remaining[c.view.depth - 1];
            viewSettle(c);
            return;
        case ItemKind::array:
            c.pos = it.array.end;
            return;
        default:
            c.pos = itemEnd(*c.doc, it.start);
            return;
    }
}

// Opens level 0 with dims[0] entries; a zero first dimension settles at once and leaves the cursor
// after the array.
void viewEnter(Cursor& c, const ArrayHeader& h) {
    c.inView = true;
    c.view.h = h;
    c.view.flat = 0;
    c.view.depth = 1;
    c.view.remaining[0] = h.dims[0];
    viewSettle(c);
}

// Uses up one entry of the current level and opens the next level with its full dimension.
void viewEnterList(Cursor& c) {
    ArrayView& v = c.view;
    --v.remaining[v.depth - 1];
    v.remaining[v.depth] = v.h.dims[v.depth];
    ++v.depth;
    viewSettle(c);
}

// Describes the rest of the array below the current level as its own header. For dims {3, 4} at
// depth 1 with flat 4, this is rank 1, dims {4}, count 4, and data starting 4 elements in.
ArrayHeader viewSubarray(const Cursor& c) {
    const ArrayView& v = c.view;
    ArrayHeader h;
    h.form = v.h.form;
    h.type = v.h.type;
    h.rank = v.h.rank - v.depth;
    for (int i = 0; i < h.rank; ++i) h.dims[i] = v.h.dims[v.depth + i];
    h.count = viewBlock(v, v.depth);
    h.data = v.h.data + v.flat * elementSize(v.h.type);
    h.end = h.data + h.count * elementSize(v.h.type);
    return h;
}

}  // namespace cvx_link
