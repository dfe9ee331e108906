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

enum class Want { bytes, reals };

struct Shape {
    std::vector<uint64_t> dims;
};

bool leaf_ok(const Item& it, Want w) {
    if (it.kind == ItemKind::integer || it.kind == ItemKind::big_int) return true;
    return w == Want::reals && (it.kind == ItemKind::real || it.kind == ItemKind::big_real);
}

bool array_ok(const ArrayHeader& h, Want w) {
    return element_is_integer(h.type) || (w == Want::reals && element_is_real(h.type));
}

bool list_args(const Doc& d, const Item& it, size_t* first) {
    return it.kind == ItemKind::function && head_is(d, it.inner, "List", first);
}

// The dimensions, taken from the first element at each level.
bool probe(const Doc& d, size_t pos, Want w, Shape* s) {
    for (;;) {
        Item it = peek_doc(d, pos);
        size_t first;
        if (list_args(d, it, &first)) {
            if (s->dims.size() >= static_cast<size_t>(kMaxNesting)) return false;
            s->dims.push_back(it.count);
            if (it.count == 0) return true;
            pos = first;
        } else if (it.kind == ItemKind::array && array_ok(it.array, w)) {
            s->dims.insert(s->dims.end(), it.array.dims, it.array.dims + it.array.rank);
            return true;
        } else {
            return leaf_ok(it, w) && !s->dims.empty();
        }
    }
}

// Checks that the item at pos has the shape dims[level..]; sets *end past it.
bool verify(const Doc& d, size_t pos, size_t level, const Shape& s, Want w, size_t* end) {
    Item it = peek_doc(d, pos);
    size_t rank = s.dims.size();
    if (level == rank) {
        if (!leaf_ok(it, w)) return false;
        *end = item_end(d, pos);
        return true;
    }
    size_t p;
    if (list_args(d, it, &p)) {
        if (it.count != s.dims[level]) return false;
        for (uint64_t i = 0; i < it.count; ++i)
            if (!verify(d, p, level + 1, s, w, &p)) return false;
        *end = p;
        return true;
    }
    if (it.kind == ItemKind::array && array_ok(it.array, w) &&
        static_cast<size_t>(it.array.rank) == rank - level &&
        std::equal(s.dims.begin() + level, s.dims.end(), it.array.dims)) {
        *end = it.array.end;
        return true;
    }
    return false;
}

uint8_t saturate_byte(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(v); }

bool element_to_byte(uint8_t type, const uint8_t* at, uint8_t* out) {
    int64_t v;
    element_as_int64(type, at, &v);  // values above int64 come back saturated
    *out = saturate_byte(v);
    return true;
}

bool element_to_float(uint8_t type, const uint8_t* at, float* out) {
    if (type == 0x03) {
        int64_t v;
        std::memcpy(&v, at, 8);
        *out = static_cast<float>(v);
    } else if (type == 0x13) {
        uint64_t v;
        std::memcpy(&v, at, 8);
        *out = static_cast<float>(v);
    } else if (type == 0x22) {
        std::memcpy(out, at, 4);
    } else {
        *out = static_cast<float>(element_as_double(type, at));
    }
    return true;
}

template <class T>
bool convert_leaf(const Doc& d, const Item& it, T* out) {
    const char* text = reinterpret_cast<const char*>(d.bytes.data + it.inner);
    if constexpr (sizeof(T) == 1) {
        if (it.kind == ItemKind::integer) return *out = saturate_byte(it.ival), true;
        int64_t v;
        big_int_to_int64(text, it.count, &v);  // saturated when it does not fit
        return *out = saturate_byte(v), true;
    } else {
        switch (it.kind) {
            case ItemKind::integer:
                return *out = static_cast<float>(it.ival), true;
            case ItemKind::real:
                return *out = static_cast<float>(it.rval), true;
            default:
                return number_text_to_float(text, it.count, out);
        }
    }
}

template <class T>
bool convert_array(const Doc& d, const ArrayHeader& h, T* out) {
    size_t size = element_size(h.type);
    const uint8_t* p = d.bytes.data + h.data;
    if constexpr (sizeof(T) == 1) {
        if (h.type == 0x10) return std::memcpy(out, p, h.count), true;
        for (uint64_t i = 0; i < h.count; ++i) element_to_byte(h.type, p + i * size, out + i);
    } else {
        for (uint64_t i = 0; i < h.count; ++i) element_to_float(h.type, p + i * size, out + i);
    }
    return true;
}

template <class T>
bool fill(const Doc& d, size_t pos, size_t level, const Shape& s, T** out, size_t* end) {
    Item it = peek_doc(d, pos);
    if (level == s.dims.size()) {
        if (!convert_leaf(d, it, *out)) return false;
        ++*out;
        *end = item_end(d, pos);
        return true;
    }
    size_t p;
    if (list_args(d, it, &p)) {
        for (uint64_t i = 0; i < it.count; ++i)
            if (!fill(d, p, level + 1, s, out, &p)) return false;
        *end = p;
        return true;
    }
    convert_array(d, it.array, *out);
    *out += it.array.count;
    *end = it.array.end;
    return true;
}

char** list_heads(int depth) {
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
int get_array(MLINK l, Want w, T** data, int** dims_out, char*** heads_out, int* depth_out,
              int rank_needed) {
    if (!begin_read(l)) return 0;
    Item it = peek(l);
    const Doc& d = *l->cur.doc;
    Shape s;
    ArrayHeader direct;  // set when the item is one array token (or a view's sub-array)
    bool is_direct = false;
    size_t end = 0;
    if (it.kind == ItemKind::view_list) {
        direct = view_subarray(l->cur);
        is_direct = array_ok(direct, w);
        if (!is_direct)
            return read_error(l, w == Want::bytes ? "an array of integers" : "an array of numbers",
                              it);
    } else if (it.kind == ItemKind::array) {
        if (!array_ok(it.array, w))
            return read_error(
                l, w == Want::bytes ? "an array of integers" : "an array of real numbers", it);
        direct = it.array;
        is_direct = true;
    } else if (it.kind == ItemKind::view_element) {
        // One number of an array being read element by element (its position is not cur.pos).
        return read_error(l, w == Want::bytes ? "an array of integers" : "an array of numbers", it);
    } else if (!probe(d, l->cur.pos, w, &s) || !verify(d, l->cur.pos, 0, s, w, &end)) {
        return fail(l, MLEGET,
                    w == Want::bytes ? "expected a rectangular array of integers"
                                     : "expected a rectangular array of numbers");
    }
    if (is_direct) s.dims.assign(direct.dims, direct.dims + direct.rank);
    int depth = static_cast<int>(s.dims.size());
    if (rank_needed && depth != rank_needed)
        return fail(l, MLEGET, "expected a list of numbers (rank 1)");
    uint64_t count = 1;
    for (uint64_t v : s.dims) {
        if (v > INT_MAX) return fail(l, MLEGET, "array dimension too large for an int");
        count *= v;  // bounded: every element was found in the frame
    }
    int* dims = static_cast<int*>(std::malloc(depth * sizeof(int)));
    char** heads = heads_out ? list_heads(depth) : nullptr;
    T* out = nullptr;
    bool lend = is_direct && sizeof(T) == 1 && direct.type == 0x10;
    lend = lend || (is_direct && sizeof(T) == 4 && direct.type == 0x22 &&
                    reinterpret_cast<uintptr_t>(d.bytes.data + direct.data) % alignof(float) == 0);
    if (lend)
        out = reinterpret_cast<T*>(d.bytes.data + direct.data);
    else
        out = static_cast<T*>(std::malloc(count ? count * sizeof(T) : 1));
    if (!dims || (heads_out && !heads) || !out) {
        std::free(dims);
        std::free(heads);
        if (!lend) std::free(out);
        return fail(l, MLEMEM, "out of memory reading an array");
    }
    for (int i = 0; i < depth; ++i) dims[i] = static_cast<int>(s.dims[i]);
    if (is_direct) {
        if (!lend) convert_array(d, direct, out);
    } else {
        T* cursor = out;
        size_t e;
        if (!fill(d, l->cur.pos, 0, s, &cursor, &e)) {
            std::free(dims);
            std::free(heads);
            std::free(out);
            return fail(l, MLEGET, "unreadable number in an array");
        }
    }
    if (lend) l->lent.emplace_back(out, l->cur.doc);
    if (it.kind == ItemKind::view_list || it.kind == ItemKind::array)
        skip_item(l, it);
    else
        l->cur.pos = end;
    *data = out;
    if (dims_out)
        *dims_out = dims;
    else
        std::free(dims);
    if (heads_out) *heads_out = heads;
    if (depth_out) *depth_out = depth;
    return 1;
}

void release_data(MLINK l, const void* data) {
    if (!data) return;
    if (l) {
        for (size_t i = 0; i < l->lent.size(); ++i) {
            if (l->lent[i].first == data) {
                recycle_doc(l, l->lent[i].second);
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
    return get_array<unsigned char>(l, Want::bytes, data, dims, heads, depth, 0);
}

int MLGetReal32Array(MLINK l, float** data, int** dims, char*** heads, int* depth) {
    return get_array<float>(l, Want::reals, data, dims, heads, depth, 0);
}

int MLGetReal32List(MLINK l, float** data, int* length) {
    int* dims = nullptr;
    int depth = 0;
    if (!get_array<float>(l, Want::reals, data, &dims, nullptr, &depth, 1)) return 0;
    if (length) *length = dims[0];
    std::free(dims);
    return 1;
}

void MLReleaseReal32List(MLINK l, float* data, int) { release_data(l, data); }

void MLReleaseReal32Array(MLINK l, float* data, int* dims, char** heads, int) {
    release_data(l, data);
    std::free(dims);
    std::free(heads);
}

void MLReleaseByteArray(MLINK l, unsigned char* data, int* dims, char** heads, int) {
    release_data(l, data);
    std::free(dims);
    std::free(heads);
}

}  // extern "C"
