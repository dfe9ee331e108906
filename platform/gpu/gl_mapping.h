// OpenGL's own mapping of a pixel-unpack buffer into host memory: how the
// CPU backend renders into the window's buffer, and how the CUDA backend
// copies a frame into it when CUDA cannot share the buffer with OpenGL.
// Each call needs a current context with buffer objects loaded (glewInit).
#pragma once

#include <cstddef>

namespace gpu {

// The buffer's storage for writing, and its size in bytes; nullptr (and 0)
// when it cannot be mapped.
void* mapGlBuffer(unsigned int buffer, size_t* bytes);
// The buffer's size in bytes, 0 when it has no storage.
size_t glBufferBytes(unsigned int buffer);
// False when OpenGL reports the contents lost or the buffer was not mapped.
bool unmapGlBuffer(unsigned int buffer);

}  // namespace gpu
