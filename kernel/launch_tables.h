// What the CPU entry keeps from one launch to the next: the tables the
// vector paths read besides the textures. Those of the volume (brick ranges,
// strip layout) are built when a launch first needs them and dropped when
// the launch's volume generation or volume changes; the empty-brick map when they or the skippable
// byte ranges change; the transfer rows every launch, in place. A steady launch (same volume, table
// and size as the last) allocates nothing.
#pragma once

#include <cstddef>

#include "kernel/render_simd.h"

namespace kern {

// The table fields of `f` for launch `l`: transfer rows always; the strip
// layout if `strips`, `l` filters the volume linearly and the layout can be
// had; the empty-brick map if `skipping`, skipping applies to `l` and some
// brick is empty.
void prepareTables(const CpuLaunch& l, bool strips, bool skipping, SimdFrame& f);

// Bytes the tables of the last launch's volume hold (strips, brick ranges,
// empty-brick map), padding included.
size_t volumeTableBytes();

}  // namespace kern
