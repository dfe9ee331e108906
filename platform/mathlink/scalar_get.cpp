// Reading single values: integers, reals, strings, symbols, function heads, the next token's
// kind. A get that finds the wrong kind sets a read error and leaves the cursor where it was;
// like every error it stays until MLClearError.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "number_text.h"
#include "reader.h"
#include "varint.h"

using namespace cvx_link;

namespace {

// The integer an item holds; false if it is no integer (or above the int64 range: *overflow).
bool itemInt64(MLINK l, const Item& it, int64_t* v, bool* overflow) {
    *overflow = false;
    // Only three kinds yield an integer: a machine integer token, a big-integer token converted
    // from its text, and an integer-typed array element. Reals are refused, so 3.0 never reads as
    // 3. A big integer outside int64 still returns true, with *overflow set, so the caller reports
    // a range error rather than a kind error.
    switch (it.kind) {
        case ItemKind::integer:
            *v = it.ival;
            return true;
        case ItemKind::bigInt: {
            // The big integer's digits are it.count bytes at it.inner, passed with their length
            // rather than as a terminated string.
            const char* s = reinterpret_cast<const char*>(l->cur.doc->bytes.data + it.inner);
            *overflow = !bigIntToInt64(s, it.count, v);
            return true;
        }
        // An array element read one by one counts only for integer element types. A value
        // elementAsInt64 cannot hold in int64 sets *overflow, the same as a big integer would.
        case ItemKind::viewElement:
            if (!elementIsInteger(it.type)) return false;
            *overflow = !elementAsInt64(it.type, it.at, v);
            return true;
        default:
            return false;
    }
}

template <class T>
bool itemReal(MLINK l, const Item& it, T* v) {
    // The text pointer is used only by the big-number kinds. It is computed up front, guarded
    // against a cursor with no doc.
    const char* text =
        reinterpret_cast<const char*>(l->cur.doc ? l->cur.doc->bytes.data + it.inner : nullptr);
    switch (it.kind) {
        // Integers are accepted as reals: a token 5 read by MLGetReal64 gives 5.0, and a large
        // int64 may lose low bits in the cast.
        case ItemKind::integer:
            *v = static_cast<T>(it.ival);
            return true;
        case ItemKind::real:
            *v = static_cast<T>(it.rval);
            return true;
        // Big integers and arbitrary-precision reals are converted from their text, choosing the
        // float or the double conversion by the size of T. A text the conversion rejects fails the
        // read as a wrong kind.
        case ItemKind::bigInt:
        case ItemKind::bigReal:
            if constexpr (sizeof(T) == 4)
                return numberTextToFloat(text, it.count, v);
            else
                return numberTextToDouble(text, it.count, v);
        case ItemKind::viewElement: {
            // A complex element has no single real value, so it fails as a kind mismatch. Every
            // other element type converts through elementAs.
            if (elementIsComplex(it.type)) return false;
            *v = elementAs<T>(it.type, it.at);
            return true;
        }
        default:
            return false;
    }
}

// Shared by the integer getters: the item must be an integer, then lie in [lo, hi]. For example,
// 3000000000 with the C int bounds fails with "integer does not fit a C int". skipItem runs only
// after every check passes, so any failure leaves the cursor where it was.
int getIntIn(MLINK l, long long lo, long long hi, long long* out, const char* what) {
    if (!beginRead(l)) return 0;
    Item it = peek(l);
    int64_t v;
    bool overflow;
    if (!itemInt64(l, it, &v, &overflow)) return readError(l, "an integer", it);
    if (overflow || v < lo || v > hi)
        return fail(l, MLEGET, std::string("integer does not fit ") + what);
    *out = v;
    skipItem(l, it);
    return 1;
}

template <class T>
int getReal(MLINK l, T* out) {
    if (!beginRead(l)) return 0;
    Item it = peek(l);
    T v;
    if (!itemReal(l, it, &v)) return readError(l, "a number", it);
    if (out) *out = v;
    skipItem(l, it);
    return 1;
}

// Gives a malloc'd copy of n bytes plus a terminating zero. The release functions below free it
// with free, so this allocation and those releases go together.
char* copyText(const uint8_t* p, size_t n) {
    char* s = static_cast<char*>(std::malloc(n + 1));
    if (!s) return nullptr;
    std::memcpy(s, p, n);
    s[n] = '\0';
    return s;
}

// Strings and symbols are handed out as fresh zero-terminated copies, which the caller gives back
// through MLReleaseString or MLReleaseSymbol.
int getText(MLINK l, ItemKind kind, const char** out, const char* what) {
    if (!beginRead(l)) return 0;
    Item it = peek(l);
    if (it.kind != kind) return readError(l, what, it);
    // A zero-terminated copy would end at a NUL byte inside and pass for a shorter name.
    const uint8_t* text = l->cur.doc->bytes.data + it.inner;
    if (std::memchr(text, 0, it.count))
        return fail(l, MLEGET, std::string(what) + " with a NUL byte inside");
    char* s = copyText(text, it.count);
    if (!s) return fail(l, MLEMEM, "out of memory");
    *out = s;
    skipItem(l, it);
    return 1;
}

// A function whose head is a symbol; sets the head's bytes and the cursor position after it.
bool symbolHeaded(MLINK l, const Item& it, size_t* head, size_t* headLen, size_t* after) {
    // Reads the head in place: the byte at it.inner must be a symbol token, followed by a varint
    // length and that many name bytes. For head Plus, *head points at the P, *headLen is 4, and
    // *after = *head + 4, just past the name.
    if (it.kind != ItemKind::function) return false;
    const Doc& d = *l->cur.doc;
    if (d.bytes.data[it.inner] != tok::symbol) return false;
    size_t p = it.inner + 1;
    uint64_t n = 0;
    decodeVarint(d.bytes.data, d.bytes.size, &p, &n);
    *head = p;
    *headLen = n;
    *after = p + n;
    return true;
}

}  // namespace

extern "C" {

// Reads through the 64-bit path with the int bounds, so the narrowing cast below cannot lose bits.
// A null value pointer passes over the integer without storing it.
int MLGetInteger(MLINK l, int* value) {
    long long v;
    if (!getIntIn(l, INT_MIN, INT_MAX, &v, "a C int")) return 0;
    if (value) *value = static_cast<int>(v);
    return 1;
}

int MLGetInteger64(MLINK l, long long* value) {
    long long v;
    if (!getIntIn(l, LLONG_MIN, LLONG_MAX, &v, "64 bits")) return 0;
    if (value) *value = v;
    return 1;
}

int MLGetReal32(MLINK l, float* value) { return getReal(l, value); }
int MLGetReal64(MLINK l, double* value) { return getReal(l, value); }

int MLGetString(MLINK l, const char** text) {
    return getText(l, ItemKind::string, text, "a string");
}
int MLGetSymbol(MLINK l, const char** name) {
    return getText(l, ItemKind::symbol, name, "a symbol");
}
// Every text the getters hand out is a malloc'd copy, so releasing it is a plain free; the link
// argument plays no part.
void MLReleaseString(MLINK, const char* text) { std::free(const_cast<char*>(text)); }
void MLReleaseSymbol(MLINK, const char* name) { std::free(const_cast<char*>(name)); }

// The length is capped at INT_MAX because it is reported through an int. The data may hold zero
// bytes, so the reported length, not the added terminator, marks its end.
int MLGetByteString(MLINK l, const unsigned char** bytes, int* length) {
    if (!beginRead(l)) return 0;
    Item it = peek(l);
    if (it.kind != ItemKind::binary) return readError(l, "a binary string", it);
    if (it.count > INT_MAX) return fail(l, MLEGET, "binary string longer than an int can count");
    char* s = copyText(l->cur.doc->bytes.data + it.inner, it.count);
    if (!s) return fail(l, MLEMEM, "out of memory");
    *bytes = reinterpret_cast<unsigned char*>(s);
    if (length) *length = static_cast<int>(it.count);
    skipItem(l, it);
    return 1;
}

void MLReleaseByteString(MLINK, const unsigned char* bytes, int) {
    std::free(const_cast<unsigned char*>(bytes));
}

// For an ordinary function the cursor moves just past the head, so the following gets read the
// arguments in order. The count excludes the head.
int MLGetFunction(MLINK l, const char** head, int* count) {
    if (!beginRead(l)) return 0;
    Item it = peek(l);
    size_t h, hn, after;
    // A List level of an array read element by element reports head List and that level's length.
    // It then descends into the level rather than passing over it.
    if (it.kind == ItemKind::viewList) {
        if (it.count > INT_MAX) return fail(l, MLEGET, "list longer than an int can count");
        char* s = copyText(reinterpret_cast<const uint8_t*>("List"), 4);
        if (!s) return fail(l, MLEMEM, "out of memory");
        *head = s;
        if (count) *count = static_cast<int>(it.count);
        viewEnterList(l->cur);
        return 1;
    }
    if (!symbolHeaded(l, it, &h, &hn, &after))
        return readError(l, "a function with a symbol head", it);
    if (it.count > INT_MAX)
        return fail(l, MLEGET, "function with more arguments than an int can count");
    char* s = copyText(l->cur.doc->bytes.data + h, hn);
    if (!s) return fail(l, MLEMEM, "out of memory");
    *head = s;
    if (count) *count = static_cast<int>(it.count);
    l->cur.pos = after;
    return 1;
}

// Compares the head with an expected name and hands nothing back to free. A List check also
// accepts an array token or a view List level and enters it as a view, so later reads see its
// elements one by one.
int MLCheckFunction(MLINK l, const char* head, long* count) {
    if (!beginRead(l)) return 0;
    if (!head) return fail(l, MLEGET, "MLCheckFunction without a head");
    Item it = peek(l);
    bool list = std::strcmp(head, "List") == 0 || std::strcmp(head, "System`List") == 0;
    uint64_t n;
    if (list && (it.kind == ItemKind::array || it.kind == ItemKind::viewList)) {
        // A packed or numeric array reads as the nested Lists it stands for.
        n = it.kind == ItemKind::array ? it.array.dims[0] : it.count;
        if (n > INT_MAX) return fail(l, MLEGET, "list longer than an int can count");
        if (it.kind == ItemKind::array)
            viewEnter(l->cur, it.array);
        else
            viewEnterList(l->cur);
    } else {
        size_t after;
        // A non-function item, or a function with another head, fails with the found kind in the
        // message and leaves the cursor unchanged.
        if (it.kind != ItemKind::function || !headIs(*l->cur.doc, it.inner, head, &after))
            return fail(
                l, MLEGET,
                std::string("expected a function with head ") + head + ", found " + kindName(it));
        if (it.count > INT_MAX)
            return fail(l, MLEGET, "function with more arguments than an int can count");
        n = it.count;
        l->cur.pos = after;
    }
    if (count) *count = static_cast<long>(n);
    return 1;
}

// Reports the next item's token kind and marks it as gone to without consuming it. If the item
// reported by the previous MLGetNext was never read by a get, it is passed over first. Two calls
// in a row therefore step across two items instead of reporting the same one.
int MLGetNext(MLINK l) {
    const bool unread = l && l->cur.goneTo;
    if (!beginRead(l)) return MLTKERR;
    if (unread) skipItem(l, peek(l));  // the object gone to before was not read: pass it
    Item it = peek(l);
    if (it.kind == ItemKind::none) {
        fail(l, MLEGETENDPACKET, "MLGetNext past the end of the expression");
        return MLTKERR;
    }
    // Set only once an item is reported, so the end-of-expression error leaves nothing to pass
    // over on the next call.
    l->cur.goneTo = true;
    switch (it.kind) {
        case ItemKind::function:
        // A view List level reports as a function, matching how MLGetFunction and MLCheckFunction
        // read it as a List.
        case ItemKind::viewList:
            return MLTKFUNC;
        case ItemKind::assoc:
            return MLTKASSOC;
        case ItemKind::string:
            return MLTKSTR;
        case ItemKind::symbol:
            return MLTKSYM;
        case ItemKind::binary:
            return MLTKBINARY;
        case ItemKind::integer:
        case ItemKind::bigInt:
            return MLTKINT;
        case ItemKind::real:
        case ItemKind::bigReal:
            return MLTKREAL;
        case ItemKind::array:
            return MLTKARRAY;
        case ItemKind::viewElement:
            // Elements report as the token their scalar reading gives. Complex elements, which
            // have no scalar reading, report as a function.
            return elementIsInteger(it.type) ? MLTKINT
                   : elementIsReal(it.type)  ? MLTKREAL
                                             : MLTKFUNC;
        case ItemKind::none:
            return MLTKERR;
    }
    return MLTKERR;
}

}  // extern "C"
