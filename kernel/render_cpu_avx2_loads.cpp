// The AVX2 path once more, reading the volume and the brick tables with one
// plain load a lane instead of gathers: for processors whose AVX2 gathers
// are slow (gather_choice.h). Its frames are the AVX2 path's, bit for bit.
#include "kernel/render_simd.h"

#if CIRROVEX_KERNEL_SIMD

#define CVX_NS avx2::loads
#define CVX_LANES 8
#define CVX_PACKET_W 4
#define CVX_GATHERS 0
#define CVX_ROUND 4
#define CVX_SHADED_ROUND 4
#include "kernel/render_packet.inc"

#endif
