// The vector path on 16 rays (4 x 4 pixels), for processors with AVX-512.
#include "kernel/render_simd.h"

#if CIRROVEX_KERNEL_SIMD

#define CVX_NS avx512
#define CVX_LANES 16
#define CVX_PACKET_W 4
#define CVX_ROUND 6         // more samples a round keep more reads in flight; measured best
#define CVX_SHADED_ROUND 3  // measured best
#include "kernel/render_packet.inc"

namespace kern::avx512 {
bool supported() { return __builtin_cpu_supports("avx512f"); }
}  // namespace kern::avx512

#endif
