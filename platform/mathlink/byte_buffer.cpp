/*
 * Stores bytes in a growable buffer. Capacities below 1 MiB live in realloc'd heap blocks; larger
 * ones live in anonymous page mappings, grown with mremap where available. release frees by the
 * mapped flag, and moves hand ownership over, leaving the source empty.
 */
#include "byte_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace cvx_link {

namespace {
// Below this a plain heap block is cheaper; above it mapped pages avoid copies on growth.
constexpr size_t kMapThreshold = size_t{1} << 20;
constexpr size_t kPage = 4096;

// Rounds up to whole pages: 4097 gives 8192.
size_t roundPages(size_t n) { return (n + kPage - 1) / kPage * kPage; }

uint8_t* mapPages(size_t n) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}
}  // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& o) noexcept
    : data(o.data), size(o.size), capacity(o.capacity), mapped(o.mapped) {
    o.data = nullptr;
    o.size = o.capacity = 0;
    o.mapped = false;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& o) noexcept {
    if (this != &o) {
        // Existing storage is released first, so after the swap the source holds nothing.
        release(*this);
        std::swap(data, o.data);
        std::swap(size, o.size);
        std::swap(capacity, o.capacity);
        std::swap(mapped, o.mapped);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() { release(*this); }

void release(ByteBuffer& b) {
    if (b.data) {
        if (b.mapped)
            munmap(b.data, b.capacity);
        else
            std::free(b.data);
    }
    b.data = nullptr;
    b.size = b.capacity = 0;
    b.mapped = false;
}

bool reserveExact(ByteBuffer& b, size_t capacity) {
    if (capacity <= b.capacity) return true;
    // A mapped buffer already holds at least the threshold, so only heap buffers reach this
    // branch.
    if (capacity < kMapThreshold) {
        void* p = std::realloc(b.data, capacity);
        if (!p) return false;
        b.data = static_cast<uint8_t*>(p);
        b.capacity = capacity;
        return true;
    }
    size_t want = roundPages(capacity);
    // Without MREMAP_MAYMOVE a mapped buffer falls through to a new mapping plus a copy.
    if (b.mapped) {
#ifdef MREMAP_MAYMOVE
        void* p = mremap(b.data, b.capacity, want, MREMAP_MAYMOVE);
        if (p == MAP_FAILED) return false;
        b.data = static_cast<uint8_t*>(p);
        b.capacity = want;
        return true;
#endif
    }
    uint8_t* p = mapPages(want);
    if (!p) return false;
    // Only the used bytes are copied; size is kept across release, which zeroes it.
    if (b.size) std::memcpy(p, b.data, b.size);
    size_t keep = b.size;
    release(b);
    b.data = p;
    b.size = keep;
    b.capacity = want;
    b.mapped = true;
    return true;
}

bool reserveMore(ByteBuffer& b, size_t extra) {
    // Rejects an extra that would wrap size_t when added to size.
    if (extra > SIZE_MAX - b.size) return false;
    size_t need = b.size + extra;
    if (need <= b.capacity) return true;
    // Doubles from a floor of 256, unless the request needs more. With capacity 300 and size 300,
    // extra 1000 needs 1300, more than the doubled 600.
    size_t grown = b.capacity < 256 ? 256 : b.capacity * 2;
    return reserveExact(b, grown > need ? grown : need);
}

bool append(ByteBuffer& b, const void* bytes, size_t n) {
    if (n == 0) return true;
    if (!reserveMore(b, n)) return false;
    std::memcpy(b.data + b.size, bytes, n);
    b.size += n;
    return true;
}

}  // namespace cvx_link
