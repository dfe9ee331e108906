// Exact empty-space skipping: which bricks of the volume hold no sample that
// could change a pixel under the current transfer function.
//
// A brick is B^3 sample cells (B = 1 << kBrickShift); the cell of a sample
// on an axis is the texel index the sampler computes (i of the linear rule,
// the texel of the point rule). A sample in cell i reads texels i and i + 1
// at most, so the brick's byte range covers texels Bb .. Bb + B on each axis.
//
// A sample may be skipped when its transfer entry's alpha is exactly zero and
// its colours are bounded: with a finite density the weight is then +-0 and,
// while the running colour S is bounded too, S + 0 * (q - S) equals S (at
// most the sign of a zero sum differs, which the packing clamps away). The
// walk itself still steps t by the same subtraction, so every later sample
// lands where it would have.
//
// Stepping over runs of them. At a sample in an empty brick of radius r the
// packet leaves out that sample and the m after it, m the fewest steps any
// running lane may take on any axis before its texel coordinate beta could
// leave [lo, hi) = [B(b - r + 1), B(b + r)) (no bound where that reaches an
// end of the volume; a lane of radius 1, or one whose brick cannot raise the
// largest value its walk keeps, may go a brick further along the packet's
// major axis, the way it goes, where that brick can be skipped too). From
// the computed beta0 of this sample, with g the float slope d beta / dt, the
// count is
//   m = floor(room * (1 - kSkipCountShort) / (|g| kStep)),
//   room = (beta0 - lo, or hi - beta0) - margin - kSkipRounding * beta0,
//   margin = kSkipRounding * (1 + kSkipPositionFactor * (|o| + |D| T) * P)
//            + kMaxSamples * kSkipDrift * T * |g|,
// o the eye and D the ray direction on the axis, T the largest |t| of the
// packet, P = |s N / 2| texels per unit (s the box scale, N the texels).
// With u = 2^-24, the unit roundoff, what the margin must cover:
// - Evaluating beta = ((o + D t) s / 2 + 1/2) N - 1/2 rounds six times; to
//   first order the result errs from the exact line by at most
//   3u P (|o| + |D| |t|) + u (3 |beta| + 1). At beta0 and at the step that
//   ends nearest the bound (|beta| <= beta0 + 32: r <= 8 bricks of 4; a
//   run that goes a brick further spans 2) the two errors add to at most
//   6u P (|o| + |D| T) + 6u beta0 + 98u.
// - t comes from repeated subtraction, each rounding at most u T: after up
//   to kMaxSamples steps it has drifted at most kMaxSamples u T, which
//   moves beta by at most kMaxSamples u T |G|, G the exact slope.
// - room itself rounds by at most 3u (32 + margin) <= 99u; g differs from G
//   by at most 2u relative, and the count's division and products by a few
//   u relative more.
// Against these: kSkipRounding = 2^-16 = 256u covers 98u + 99u and 6u beta0;
// kSkipRounding * kSkipPositionFactor = 1024u covers 6u P (|o| + |D| T);
// kSkipDrift = 4u covers u |G| / |g| <= u (1 + 2u); and the count falls
// short by kSkipCountShort = 2^-10, far beyond its few u. The margins are
// generous on purpose: skipping fewer samples changes only the time, never
// the frame.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/brick_grid.h"
#include "kernel/kernel_types.h"
#include "kernel/texture_sampler.h"

namespace kern {

constexpr int kBrickShift = 2;  // bricks of 4^3 cells: finer ones skip more, cost more
// Colours up to this size keep q - S finite, so a zero weight gives zero.
constexpr float kSkipBound = 1e30f;
// A trilinear sample, a blend of non-negative texel values with weights in
// [0, 1], stays this close to the range of its texels despite its rounding.
constexpr float kSampleRangeMargin = 4e-6f;
// The rounding allowances of stepping over empty bricks, derived above.
constexpr float kSkipCountShort = 0x1p-10f;
constexpr float kSkipRounding = 0x1p-16f;
constexpr float kSkipPositionFactor = 4.0f;
constexpr float kSkipDrift = 0x1p-22f;

// Per brick (brick_grid.h), the smallest and largest byte any sample inside
// can read; `hi` carries three bytes of padding.
struct BrickRanges {
    uint64_t build = 0;  // distinct for every build
    BrickGrid grid;
    std::vector<uint8_t> lo, hi;
};

// Largest grid given ranges: only volumes thin along some axis come near it
// short of 16 GiB; they are walked sample by sample.
constexpr size_t kMaxBricks = size_t{1} << 28;

// The most the brick tables (ranges and empty-brick map: three bytes a brick
// of the padded grid, padding aside) may cost against the volume's bytes.
// Volumes of 45 slices or more (or a multiple of 4), at least 2 texels wide
// in x and y, stay below it; flat ones, whose bricks reach past their last
// slice and whose grid is padded to powers of two in x and y, and those a
// texel wide take up to several times and are walked sample by sample
// instead: the same frames, slower, on volumes that are small anyway.
constexpr double kMaxBrickCost = 0.2;

// Builds the ranges, on `threads` threads (0: every core); false (and none)
// when the grid exceeds kMaxBricks or the tables would cost more than
// kMaxBrickCost times the volume's bytes.
bool buildBrickRanges(const VolumeSampler& v, BrickRanges& out, int threads = 0);

// Whether a launch's parameters allow skipping at all (a finite density,
// offset and scale; the transfer function filtered linearly).
bool skippingApplies(const RenderArgs& a, bool transferLinear);

// Per-entry tallies behind emptyByteRanges, kept by the caller so that a
// frame need not allocate them.
struct EntryCounts {
    std::vector<int> unbounded, opaque;
};

// For every byte b, the largest byte h such that every sample value between
// b / 255 and h / 255 gives a skippable transfer entry, or -1 if b itself
// does not. Exact for the lookup (sigma - offset) * scale of the kernel.
void emptyByteRanges(const TransferSampler& t, float offset, float scale, EntryCounts& counts,
                     int (&maxHi)[256]);

// Narrows the ranges to the one from byte 0 up, for walks that keep only
// their largest sample value (MaximumIntensity): a left-out sample must not
// be able to change the entry of the largest. One whose value lies where
// every value down to 0 looks up an empty entry cannot: either the largest
// is larger, or it lies there too and its entry, like the left-out one's,
// leaves the background as it is.
void keepLowestEmptyRange(int (&maxHi)[256]);

// The largest empty radius recorded.
constexpr int kMaxEmptyRadius = 8;

// One byte per brick, plus padding so that a 4-byte read at the last brick
// stays inside: 0 for a brick that is not empty, else its empty radius r
// (1 .. kMaxEmptyRadius): every brick less than r bricks away on each axis
// is empty too. Returns the number of empty bricks. On `threads` threads
// (0: every core).
size_t markEmptyBricks(const BrickRanges& r, const int (&maxHi)[256], std::vector<uint8_t>& out,
                       int threads = 0);

}  // namespace kern
