// The CPU backend's pixel buffer: an OpenGL pixel-unpack buffer mapped into
// host memory with OpenGL's own buffer mapping, so the kernel writes straight
// into what glDrawPixels reads.
#pragma once

#include "platform/gpu/gpu_runtime.h"

namespace gpu::cpu {

Status registerPixelBuffer(unsigned int buffer);
Status unregisterPixelBuffer(unsigned int buffer);
Status mapPixelBuffer(void** ptr, size_t* bytes, unsigned int buffer);
Status unmapPixelBuffer(unsigned int buffer);

}  // namespace gpu::cpu
