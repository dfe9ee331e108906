// Reading rectangular arrays of numbers, given as nested Lists, packed or numeric arrays, or
// any mix of them. The shape is found and checked before anything is allocated; a byte array
// that arrived as a numeric array of bytes is lent straight out of the received frame.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "number_text.h"
#include "reader.h"

using namespace cvx_link;

namespace {

// bytes accepts only integer leaves and integer-typed arrays. reals also accepts real leaves and
// real-typed arrays.
enum class Want { bytes, reals };

// One entry per nesting level, outermost first.
struct Shape {
    std::vector<uint64_t> dims;
};

bool leafOk(const Item& it, Want w) {
    if (it.kind == ItemKind::integer || it.kind == ItemKind::bigInt) return true;
    return w == Want::reals && (it.kind == ItemKind::real || it.kind == ItemKind::bigReal);
}

bool arrayOk(const ArrayHeader& h, Want w) {
    return elementIsInteger(h.type) || (w == Want::reals && elementIsReal(h.type));
}

// True for a call whose head is List; *first is then the position of its first argument.
bool listArgs(const Doc& d, const Item& it, size_t* first) {
    return it.kind == ItemKind::function && headIs(d, it.inner, "List", first);
}

// The dimensions, taken from the first element at each level.
bool probe(const Doc& d, size_t pos, Want w, Shape* s) {
    // Walks down the first argument of each List. It stops at an empty list, at an acceptable
    // array token (whose dims are appended), or at a leaf. For {{1,2,3},{4,5,6}} the result is
    // {2,3}. Only the first element at each level is looked at, so verify must check the rest.
    for (;;) {
        Item it = peekDoc(d, pos);
        size_t first;
        if (listArgs(d, it, &first)) {
            // Refuses nesting deeper than kMaxNesting instead of growing dims without bound.
            if (s->dims.size() >= static_cast<size_t>(kMaxNesting)) return false;
            s->dims.push_back(it.count);
            // A zero dimension ends the shape: {{},{}} gives {2,0}.
            if (it.count == 0) return true;
            pos = first;
        } else if (it.kind == ItemKind::array && arrayOk(it.array, w)) {
            s->dims.insert(s->dims.end(), it.array.dims, it.array.dims + it.array.rank);
            return true;
        } else {
            // A bare number with no enclosing list is not an array.
            return leafOk(it, w) && !s->dims.empty();
        }
    }
}

// Checks that the item at pos has the shape dims[level..]; sets *end past it.
bool verify(const Doc& d, size_t pos, size_t level, const Shape& s, Want w, size_t* end) {
    // For {{1,2},{3}}, probe gives {2,2}; here the second row has count 1, so the read fails.
    Item it = peekDoc(d, pos);
    size_t rank = s.dims.size();
    // Past the last dimension only a single number is allowed, so a List deeper than the probed
    // shape fails.
    if (level == rank) {
        if (!leafOk(it, w)) return false;
        *end = itemEnd(d, pos);
        return true;
    }
    size_t p;
    // Each child is checked in turn, with p moved to the end of the child before it.
    if (listArgs(d, it, &p)) {
        if (it.count != s.dims[level]) return false;
        for (uint64_t i = 0; i < it.count; ++i)
            if (!verify(d, p, level + 1, s, w, &p)) return false;
        *end = p;
        return true;
    }
    // An array token may stand for all remaining levels, but only if its rank and dims equal
    // exactly what is left of the shape.
    if (it.kind == ItemKind::array && arrayOk(it.array, w) &&
        static_cast<size_t>(it.array.rank) == rank - level &&
        std::equal(s.dims.begin() + level, s.dims.end(), it.array.dims)) {
        *end = it.array.end;
        return true;
    }
    return false;
}

// Clamps into 0..255: -3 gives 0 and 300 gives 255.
uint8_t saturateByte(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(v); }

bool elementToByte(uint8_t type, const uint8_t* at, uint8_t* out) {
    int64_t v;
    elementAsInt64(type, at, &v);  // values above int64 come back saturated
    *out = saturateByte(v);
    return true;
}

template <class T>
bool convertLeaf(const Doc& d, const Item& it, T* out) {
    const char* text = reinterpret_cast<const char*>(d.bytes.data + it.inner);
    if constexpr (sizeof(T) == 1) {
        if (it.kind == ItemKind::integer) return *out = saturateByte(it.ival), true;
        int64_t v;
        bigIntToInt64(text, it.count, &v);  // saturated when it does not fit
        return *out = saturateByte(v), true;
    } else {
        switch (it.kind) {
            case ItemKind::integer:
                return *out = static_cast<float>(it.ival), true;
            case ItemKind::real:
                return *out = static_cast<float>(it.rval), true;
            default:
                return numberTextToFloat(text, it.count, out);
        }
    }
}

template <class T>
bool convertArray(const Doc& d, const ArrayHeader& h, T* out) {
    size_t size = elementSize(h.type);
    const uint8_t* p = d.bytes.data + h.data;
    if constexpr (sizeof(T) == 1) {
        // Byte elements need no conversion; every other integer type is saturated element by
        // element.
        if (h.type == MLUINT8) return std::memcpy(out, p, h.count), true;
        for (uint64_t i = 0; i < h.count; ++i) elementToByte(h.type, p + i * size, out + i);
    } else {
        // Each element is rounded to float once, straight from its own type.
        for (uint64_t i = 0; i < h.count; ++i) out[i] = elementAs<float>(h.type, p + i * size);
    }
    return true;
}

template <class T>
bool fill(const Doc& d, size_t pos, size_t level, const Shape& s, T** out, size_t* end) {
    Item it = peekDoc(d, pos);
    if (level == s.dims.size()) {
        if (!convertLeaf(d, it, *out)) return false;
        ++*out;
        *end = itemEnd(d, pos);
        return true;
    }
    size_t p;
    if (listArgs(d, it, &p)) {
        for (uint64_t i = 0; i < it.count; ++i)
            if (!fill(d, p, level + 1, s, out, &p)) return false;
        *end = p;
        return true;
    }
    // Reached only for an array token, since verify accepted nothing else here.
    convertArray(d, it.array, *out);
    *out += it.array.count;
    *end = it.array.end;
    return true;
}

// One malloc block, freed with a single free. It holds depth pointers followed by the 5 bytes of
// "List" and its terminator. With depth 0 the block is just the text.
char** listHeads(int depth) {
    // One block: the pointers, then the one "List" text they all point at.
    char** heads = static_cast<char**>(std::malloc(depth * sizeof(char*) + 5));
    if (!heads) return nullptr;
    char* text = reinterpret_cast<char*>(heads + depth);
    std::memcpy(text, "List", 5);
    for (int i = 0; i < depth; ++i) heads[i] = text;
    return heads;
}

// The whole read: shape, checks, allocation, conversion, and the cursor moved past the array.
template <class T>
int getArray(MLINK l, Want w, T** data, int** dimsOut, char*** headsOut, int* depthOut,
             int rankNeeded) {
    if (!beginRead(l)) return 0;
    Item it = peek(l);
    const Doc& d = *l->cur.doc;
    Shape s;
    ArrayHeader direct;  // set when the item is one array token (or a view's sub-array)
    bool isDirect = false;
    size_t end = 0;
    // A view list is a sub-array of a larger array being read; it is taken whole, like an array
    // token.
    if (it.kind == ItemKind::viewList) {
        direct = viewSubarray(l->cur);
        isDirect = arrayOk(direct, w);
        if (!isDirect)
            return readError(l, w == Want::bytes ? "an array of integers" : "an array of numbers",
                             it);
    } else if (it.kind == ItemKind::array) {
        if (!arrayOk(it.array, w))
            return readError(
                l, w == Want::bytes ? "an array of integers" : "an array of real numbers", it);
        direct = it.array;
        isDirect = true;
    } else if (it.kind == ItemKind::viewElement) {
        // One number of an array being read element by element (its position is not cur.pos).
        return readError(l, w == Want::bytes ? "an array of integers" : "an array of numbers", it);
    } else if (!probe(d, l->cur.pos, w, &s) || !verify(d, l->cur.pos, 0, s, w, &end)) {
        return fail(l, MLEGET,
                    w == Want::bytes ? "expected a rectangular array of integers"
                                     : "expected a rectangular array of numbers");
    }
    // For a direct array the shape comes from its header, since probe and verify were skipped.
    if (isDirect) s.dims.assign(direct.dims, direct.dims + direct.rank);
    int depth = static_cast<int>(s.dims.size());
    // A non-zero rankNeeded demands that exact rank; MLGetReal32List asks for 1.
    if (rankNeeded && depth != rankNeeded)
        return fail(l, MLEGET, "expected a list of numbers (rank 1)");
    uint64_t count = 1;
    for (uint64_t v : s.dims) {
        // Dimensions are handed back as int, so each must fit.
        if (v > INT_MAX) return fail(l, MLEGET, "array dimension too large for an int");
        count *= v;  // bounded: every element was found in the frame
    }
    int* dims = static_cast<int*>(std::malloc(depth * sizeof(int)));
    char** heads = headsOut ? listHeads(depth) : nullptr;
    T* out = nullptr;
    // Bytes from a uint8 array are not copied: the caller gets a pointer into the received frame.
    // So do floats from a float32 array, but only when that data is float-aligned.
    bool lend = isDirect && sizeof(T) == 1 && direct.type == MLUINT8;
    lend = lend || (isDirect && sizeof(T) == 4 && direct.type == MLREAL32 &&
                    reinterpret_cast<uintptr_t>(d.bytes.data + direct.data) % alignof(float) == 0);
    if (lend)
        out = reinterpret_cast<T*>(d.bytes.data + direct.data);
    else
        out = static_cast<T*>(std::malloc(count ? count * sizeof(T) : 1));
    // On failure every block made here is freed, but a lent pointer is never freed, since it
    // points into the frame.
    if (!dims || (headsOut && !heads) || !out) {
        std::free(dims);
        std::free(heads);
        if (!lend) std::free(out);
        return fail(l, MLEMEM, "out of memory reading an array");
    }
    for (int i = 0; i < depth; ++i) dims[i] = static_cast<int>(s.dims[i]);
    if (isDirect) {
        if (!lend) convertArray(d, direct, out);
    } else {
        T* cursor = out;
        size_t e;
        // fill fails only when a number's text cannot be converted.
        if (!fill(d, l->cur.pos, 0, s, &cursor, &e)) {
            std::free(dims);
            std::free(heads);
            std::free(out);
            return fail(l, MLEGET, "unreadable number in an array");
        }
    }
    // Records the lent pointer with its frame, so releaseData can hand the frame back instead of
    // calling free.
    if (lend) l->lent.emplace_back(out, l->cur.doc);
    // Arrays and views are skipped as one item; nested lists end where verify found.
    if (it.kind == ItemKind::viewList || it.kind == ItemKind::array)
        skipItem(l, it);
    else
        l->cur.pos = end;
    *data = out;
    // Dims the caller did not ask for are freed at once.
    if (dimsOut)
        *dimsOut = dims;
    else
        std::free(dims);
    if (headsOut) *headsOut = heads;
    if (depthOut) *depthOut = depth;
    return 1;
}

// A lent pointer has its frame recycled and its entry removed by swapping in the last entry, so
// the order of lent entries is not kept. Any other pointer, or any pointer when l is null, is
// freed.
void releaseData(MLINK l, const void* data) {
    if (!data) return;
    if (l) {
        for (size_t i = 0; i < l->lent.size(); ++i) {
            if (l->lent[i].first == data) {
                recycleDoc(l, l->lent[i].second);
                l->lent[i] = std::move(l->lent.back());
                l->lent.pop_back();
                return;
            }
        }
    }
    std::free(const_cast<void*>(data));
}

}  // namespace

extern "C" {

int MLGetByteArray(MLINK l, unsigned char** data, int** dims, char*** heads, int* depth) {
    return getArray<unsigned char>(l, Want::bytes, data, dims, heads, depth, 0);
}

int MLGetReal32Array(MLINK l, float** data, int** dims, char*** heads, int* depth) {
    return getArray<float>(l, Want::reals, data, dims, heads, depth, 0);
}

int MLGetReal32List(MLINK l, float** data, int* length) {
    int* dims = nullptr;
    int depth = 0;
    if (!getArray<float>(l, Want::reals, data, &dims, nullptr, &depth, 1)) return 0;
    // Rank 1 is enforced, so dims[0] is the whole length.
    if (length) *length = dims[0];
    std::free(dims);
    return 1;
}

// The trailing length argument is not needed to release.
void MLReleaseReal32List(MLINK l, float* data, int) { releaseData(l, data); }

void MLReleaseReal32Array(MLINK l, float* data, int* dims, char** heads, int) {
    releaseData(l, data);
    std::free(dims);
    std::free(heads);
}

void MLReleaseByteArray(MLINK l, unsigned char* data, int* dims, char** heads, int) {
    releaseData(l, data);
    std::free(dims);
    std::free(heads);
}

}  // extern "C"
