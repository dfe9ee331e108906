// The vector path on 8 rays (4 x 2 pixels), for processors with AVX2.
#include "kernel/render_simd.h"

#if CIRROVEX_KERNEL_SIMD

#define CVX_NS avx2
#define CVX_LANES 8
#define CVX_PACKET_W 4
#define CVX_ROUND 4         // more samples a round keep more reads in flight; measured best
#define CVX_SHADED_ROUND 4  // measured best
#include "kernel/render_packet.inc"

namespace kern::avx2 {
bool supported() { return __builtin_cpu_supports("avx2"); }
}  // namespace kern::avx2

#endif
