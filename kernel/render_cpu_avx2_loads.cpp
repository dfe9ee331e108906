// The AVX2 path once more, reading the volume and the brick tables with one
// plain load a lane instead of gathers: for processors whose AVX2 gathers
// are slow (vector_choice.h). Its frames are the AVX2 path's, bit for bit.
// Compiled with FMA too (taken only where the processor has it), for the
// one fused multiply-add whose product is exact (packet_lanes.inc's unit);
// -ffp-contract=off keeps the compiler from fusing any other.
#include "kernel/render_simd.h"

#if CIRROVEX_KERNEL_SIMD

#define CVX_NS avx2::loads
#define CVX_LANES 8
#define CVX_PACKET_W 4
#define CVX_GATHERS 0
#define CVX_FMA 1
#define CVX_ROUND 4
#define CVX_SHADED_ROUND 4
#include "kernel/render_packet.inc"

namespace kern::avx2::loads {
bool supported() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
}  // namespace kern::avx2::loads

#endif
