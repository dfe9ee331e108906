// MLTransferExpression: the next incoming expression of one link re-written, token by token,
// into the expression being built on another (or the same) link. Integers are re-written in
// their smallest token; every other token is copied as it stands.
#include <cstring>

#include "reader.h"
#include "varint.h"

using namespace cvx_link;

namespace {

// Copies the doc item at [pos, end) into dst.
bool copyTokens(MLINK dst, const Doc& d, size_t pos, size_t end) {
    const uint8_t* p = d.bytes.data;
    while (pos < end) {
        uint8_t t = p[pos];
        if (t == tok::rule || t == tok::ruleDelayed) {
            if (!MLPutRule(dst, t == tok::ruleDelayed)) return false;
            ++pos;
            continue;
        }
        Item it = peekDoc(d, pos);
        switch (it.kind) {
            case ItemKind::function:
            case ItemKind::assoc: {
                bool f = it.kind == ItemKind::function;
                if (!putContainer(dst, t, static_cast<int64_t>(it.count),
                                  f ? it.count + 1 : it.count))
                    return false;
                pos = it.inner;
                continue;
            }
            case ItemKind::integer:
                if (!putInt64(dst, it.ival)) return false;
                break;
            default:
                break;
        }
        size_t next = it.kind == ItemKind::array ? it.array.end : itemEnd(d, pos);
        if (it.kind != ItemKind::integer && !putRaw(dst, p + pos, next - pos)) return false;
        pos = next;
    }
    return true;
}

bool copyViewItem(MLINK dst, MLINK src, const Item& it) {
    if (it.kind == ItemKind::viewElement) {
        int64_t v;
        if (elementIsInteger(it.type)) {
            if (elementAsInt64(it.type, it.at, &v)) return putInt64(dst, v);
            uint64_t u;  // unsigned 64-bit above the int64 range
            std::memcpy(&u, it.at, 8);
            return MLPutBigInteger(dst, std::to_string(u).c_str());
        }
        if (elementIsReal(it.type)) return MLPutReal64(dst, elementAs<double>(it.type, it.at));
        float f[2];
        double c[2];
        if (it.type == MLCOMPLEX64) {
            std::memcpy(f, it.at, 8);
            c[0] = f[0], c[1] = f[1];
        } else {
            std::memcpy(c, it.at, 16);
        }
        return MLPutFunction(dst, "Complex", 2) && MLPutReal64(dst, c[0]) && MLPutReal64(dst, c[1]);
    }
    // A List level of the array: the sub-array, as an array token of the same form and type.
    ArrayHeader h = viewSubarray(src->cur);
    int dims[kMaxRank];
    for (int i = 0; i < h.rank; ++i) {
        if (h.dims[i] > INT32_MAX) return fail(dst, MLEPUT, "array dimension too large");
        dims[i] = static_cast<int>(h.dims[i]);
    }
    return MLPutArray(dst, h.form, h.type, src->cur.doc->bytes.data + h.data, dims, h.rank);
}

}  // namespace

extern "C" {

int MLTransferExpression(MLINK dst, MLINK src) {
    if (!beginRead(src)) return 0;
    if (dst && dst->err != MLEOK) return 0;
    Item it = peek(src);
    if (it.kind == ItemKind::none) return fail(src, MLEGET, "no expression left to transfer");
    bool ok = true;
    if (dst) {
        if (it.kind == ItemKind::viewElement || it.kind == ItemKind::viewList)
            ok = copyViewItem(dst, src, it);
        else
            ok = copyTokens(
                dst, *src->cur.doc, it.start,
                it.kind == ItemKind::array ? it.array.end : itemEnd(*src->cur.doc, it.start));
    }
    if (!ok) return 0;
    skipItem(src, it);
    return 1;
}

}  // extern "C"
