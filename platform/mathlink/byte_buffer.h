// A growable block of bytes that can be handed out (lent) without copying. Large blocks are
// mapped pages that grow with mremap on Linux, so a frame that arrives piece by piece is
// never copied while it grows, and the memory held never runs ahead of the bytes stored.
#pragma once
#include <cstddef>
#include <cstdint>

namespace cvx_link {

struct ByteBuffer {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    bool mapped = false;

    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer();
};

// Makes room for exactly `capacity` bytes (never less than the size); false when out of memory.
bool reserveExact(ByteBuffer& b, size_t capacity);
// Makes room for `extra` more bytes, growing geometrically (for buffers we fill ourselves).
bool reserveMore(ByteBuffer& b, size_t extra);
bool append(ByteBuffer& b, const void* bytes, size_t n);
void release(ByteBuffer& b);

}  // namespace cvx_link
