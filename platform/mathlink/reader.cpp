#include "reader.h"

#include <cstring>
#include <string>

#include "varint.h"

namespace cvx_link {

namespace {

uint64_t varint_at(const Doc& d, size_t* pos) {
    uint64_t v = 0;
    decode_varint(d.bytes.data, d.bytes.size, pos, &v);
    return v;
}

int64_t le_int(const uint8_t* p, int n) {
    uint64_t u = 0;
    for (int i = 0; i < n; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
    if (n < 8 && (u >> (8 * n - 1)) & 1) u |= ~uint64_t{0} << (8 * n);  // sign-extend
    return static_cast<int64_t>(u);
}

void view_settle(Cursor& c) {
    ArrayView& v = c.view;
    while (v.depth > 0 && v.remaining[v.depth - 1] == 0) --v.depth;
    if (v.depth == 0) {
        c.in_view = false;
        c.pos = v.h.end;
    }
}

uint64_t view_block(const ArrayView& v, int from) {
    uint64_t n = 1;
    for (int i = from; i < v.h.rank; ++i) n *= v.h.dims[i];
    return n;
}

}  // namespace

Item peek(MLINK l) {
    Item it;
    const Cursor& c = l->cur;
    if (!c.doc) return it;
    if (c.in_view) {
        const ArrayView& v = c.view;
        if (v.depth < v.h.rank) {
            it.kind = ItemKind::view_list;
            it.count = v.h.dims[v.depth];
        } else {
            it.kind = ItemKind::view_element;
            it.type = v.h.type;
            it.at = c.doc->bytes.data + v.h.data + v.flat * element_size(v.h.type);
        }
        return it;
    }
    return peek_doc(*c.doc, c.pos);
}

Item peek_doc(const Doc& d, size_t pos) {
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
        case tok::big_int:
            it.kind = ItemKind::big_int;
            break;
        case tok::big_real:
            it.kind = ItemKind::big_real;
            break;
        case tok::int8:
            it.kind = ItemKind::integer, it.ival = le_int(p + pos, 1);
            return it;
        case tok::int16:
            it.kind = ItemKind::integer, it.ival = le_int(p + pos, 2);
            return it;
        case tok::int32:
            it.kind = ItemKind::integer, it.ival = le_int(p + pos, 4);
            return it;
        case tok::int64:
            it.kind = ItemKind::integer, it.ival = le_int(p + pos, 8);
            return it;
        case tok::real:
            it.kind = ItemKind::real, std::memcpy(&it.rval, p + pos, 8);
            return it;
        case tok::packed:
        case tok::numeric: {
            std::string why;
            it.kind = ItemKind::array;
            parse_array(p, d.bytes.size, it.start, &it.array, &why);
            return it;
        }
        default:
            return it;
    }
    it.count = varint_at(d, &pos);
    it.inner = pos;
    return it;
}

const char* kind_name(const Item& it) {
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
        case ItemKind::big_int:
            return "an integer";
        case ItemKind::real:
        case ItemKind::big_real:
            return "a real";
        case ItemKind::array:
            return "an array";
        case ItemKind::view_list:
            return "a list";
        case ItemKind::view_element:
            return element_is_complex(it.type) ? "a complex number"
                   : element_is_real(it.type)  ? "a real"
                                               : "an integer";
    }
    return "something else";
}

int read_error(MLINK l, const char* expected, const Item& found) {
    return fail(l, MLEGET, std::string("expected ") + expected + ", found " + kind_name(found));
}

size_t item_end(const Doc& d, size_t pos) {
    size_t end = d.bytes.size;
    std::string why;
    walk_expression(d.bytes.data, d.bytes.size, pos, &end, &why);
    return end;
}

bool head_is(const Doc& d, size_t head, const char* name, size_t* after) {
    const uint8_t* p = d.bytes.data;
    if (p[head] != tok::symbol) return false;
    size_t pos = head + 1;
    uint64_t n = varint_at(d, &pos);
    const char* s = reinterpret_cast<const char*>(p + pos);
    size_t len = std::strlen(name);
    bool match =
        (n == len && std::memcmp(s, name, len) == 0) ||
        (n == len + 7 && std::memcmp(s, "System`", 7) == 0 && std::memcmp(s + 7, name, len) == 0);
    if (match) *after = pos + n;
    return match;
}

void skip_item(MLINK l, const Item& it) {
    Cursor& c = l->cur;
    switch (it.kind) {
        case ItemKind::none:
            return;
        case ItemKind::view_element:
            ++c.view.flat;
            --c.view.remaining[c.view.depth - 1];
            view_settle(c);
            return;
        case ItemKind::view_list:
            c.view.flat += view_block(c.view, c.view.depth);
            --c.view.remaining[c.view.depth - 1];
            view_settle(c);
            return;
        case ItemKind::array:
            c.pos = it.array.end;
            return;
        default:
            c.pos = item_end(*c.doc, it.start);
            return;
    }
}

void view_enter(Cursor& c, const ArrayHeader& h) {
    c.in_view = true;
    c.view.h = h;
    c.view.flat = 0;
    c.view.depth = 1;
    c.view.remaining[0] = h.dims[0];
    view_settle(c);
}

void view_enter_list(Cursor& c) {
    ArrayView& v = c.view;
    --v.remaining[v.depth - 1];
    v.remaining[v.depth] = v.h.dims[v.depth];
    ++v.depth;
    view_settle(c);
}

ArrayHeader view_subarray(const Cursor& c) {
    const ArrayView& v = c.view;
    ArrayHeader h;
    h.form = v.h.form;
    h.type = v.h.type;
    h.rank = v.h.rank - v.depth;
    for (int i = 0; i < h.rank; ++i) h.dims[i] = v.h.dims[v.depth + i];
    h.count = view_block(v, v.depth);
    h.data = v.h.data + v.flat * element_size(v.h.type);
    h.end = h.data + h.count * element_size(v.h.type);
    return h;
}

}  // namespace cvx_link
