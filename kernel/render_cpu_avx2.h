// The eight-ray AVX2 path of the CPU kernel, chosen at run time.
#pragma once

#include "kernel/render_cpu.h"
#include "kernel/render_pixel.h"

#if defined(__x86_64__) || defined(__i386__)
#define CIRROVEX_KERNEL_AVX2 1
#else
#define CIRROVEX_KERNEL_AVX2 0
#endif

namespace kern {

#if CIRROVEX_KERNEL_AVX2
// Whether this processor has AVX2.
bool avx2Supported();
// Whether the launch is one the AVX2 path covers.
bool avx2Handles(const CpuLaunch& l);
// All threads of block (bx, by), eight pixels of a row at a time.
void renderBlockAvx2(const CpuLaunch& l, const ImagePlane& plane, unsigned int bx,
                     unsigned int by);
#endif

}  // namespace kern
