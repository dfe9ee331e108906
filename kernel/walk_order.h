// Front-to-back walks with early termination, and when they may stand in
// for the back-to-front walk.
//
// The back-to-front blend S <- S + a (c - S), from the far sample 1 to the
// near sample n, S starting as the background g, unrolls to
//   S = sum_i a_i c_i prod_{j>i} (1 - a_j) + g prod_j (1 - a_j),
// which a walk from the eye gathers as C += T a c, T -= T a (C from 0, T
// from 1), adding T g at the far end. With every weight a in [0, 1] the
// transmittance T only falls, and what the samples not yet walked would add
// is T X, X the sum of their colours and g with weights that are not
// negative and add up to 1: X lies within [lo, hi], the range (per
// component) of every colour the walk can blend and of g. A walk that stops
// and adds T m, m = (lo + hi) / 2, errs by at most T h, h = (hi - lo) / 2,
// which the brightness b scales to |b| T h. Packing truncates v * 255, so
// two values less than 1 / 255 apart pack at most one level apart. The walk
// stops once T < stopBelow = 0.5 / (255 |b| h) (h the largest over the four
// components): the stop costs less than half a level.
//
// The other half covers the two orders' rounding: each takes at most 693
// blends of a few roundings (relative 2^-24) of terms no larger than
// M = |b| max(|lo|, |hi|), some 0.03 M of a level in all. So front to back
// is taken only where the weights lie in [0, 1] and M <= 8 (0.25 of a
// level); elsewhere the walk stays back to front, whose frames it would
// otherwise not match. Frames of the two orders then differ by at most one
// level in any channel.
//
// Colours the walk can blend: the transfer entries' (linear filtering blends
// two neighbours, so their range bounds it) and, in the Shaded mode, the lit
// colour q (0.3 + 0.7 d) + 0.3 d^20 with d in [0, 1], which lies between
// min(q, 0.3 q) and max(q, 0.3 q) + 0.3. Alpha blends towards the entries'
// own alpha.
#pragma once

#include <cstddef>

#include "kernel/kernel_types.h"

namespace kern {

// Per component, the smallest and largest of a transfer function's entries;
// `known` false where no table is bound (nothing may then be assumed).
struct TransferRange {
    float4 lo{}, hi{};
    bool known = false;
};

TransferRange transferRangeOf(const float4* entries, size_t n);

// The walk order of a launch with arguments `a` (mode, density, brightness,
// background) over a transfer function of range `r`: front to back where
// `frontToBack` asks for it and the bound above holds (never in the
// MaximumIntensity mode, whose walk has no order), else back to front.
WalkOrder walkOrderFor(bool frontToBack, const RenderArgs& a, const TransferRange& r);

}  // namespace kern
