// The vector paths of the CPU kernel: one source (render_packet.inc) compiled
// for AVX2 (8 rays a packet) and for AVX-512 (16 rays), chosen at run time.
// Each computes every pixel with the same IEEE single-precision operations,
// in the same order, as renderPixel, so frames are identical bit for bit.
//
// Those two files are compiled for their instruction set whole, so nothing
// they emit may be picked by other code: what they define has internal
// linkage (CVX_HD, unnamed namespaces, static helpers; no library templates
// such as std::bit_cast) or lives in their own namespace.
// scripts/check_isa_symbols.sh checks it on unoptimised objects (ctest
// kernel_isa_symbols).
#pragma once

#include <cstdint>

#include "kernel/render_cpu.h"
#include "kernel/render_pixel.h"
#include "kernel/volume_strips.h"

#if defined(__x86_64__) || defined(__i386__)
#define CIRROVEX_KERNEL_SIMD 1
#else
#define CIRROVEX_KERNEL_SIMD 0
#endif

namespace kern {

// What the packets of one launch share.
struct SimdFrame {
    const CpuLaunch* launch = nullptr;
    ImagePlane plane{};
    const uint8_t* emptyBricks =
        nullptr;  // one byte per brick, its empty radius; null: no skipping
    int brickShiftY = 0, brickShiftZ = 0;
    // Per brick the largest byte any sample inside can read, where a walk
    // keeps its largest value (MaximumIntensity); null: no such skipping.
    const uint8_t* brickHighest = nullptr;
    const float* transferPairs = nullptr;  // per entry i: entry i, then entry i + 1 (i at the last)
    // The entries' r, g, b and a columns, `transferStride` floats apart; each
    // column goes on with copies of the last entry for at least 64 floats.
    const float* transferColumns = nullptr;
    int transferStride = 0;
    const uint8_t* strips = nullptr;  // the volume's strip layout; null: bytes
    StripShape stripShape{};
};

#if CIRROVEX_KERNEL_SIMD
namespace avx2 {
bool supported();
bool handles(const CpuLaunch& l);
void renderBlock(const SimdFrame& f, unsigned int bx, unsigned int by);
// The same path reading with one plain load a lane where it gathers (and
// with FMA: supported() says whether the processor has both).
namespace loads {
bool supported();
bool handles(const CpuLaunch& l);
void renderBlock(const SimdFrame& f, unsigned int bx, unsigned int by);
}  // namespace loads
}  // namespace avx2

namespace avx512 {
bool supported();
bool handles(const CpuLaunch& l);
void renderBlock(const SimdFrame& f, unsigned int bx, unsigned int by);
}  // namespace avx512
#endif

}  // namespace kern
