#include "kernel/empty_space.h"

#include <math.h>

#include <algorithm>
#include <cstring>

#include "kernel/kept_buffers.h"
#include "kernel/thread_count.h"

namespace kern {

namespace {

constexpr int kBrick = 1 << kBrickShift;

// The bytes of cells Bb .. Bb + B - 1 and the texel after them, along one
// axis of n texels: texels Bb .. min(Bb + B, n - 1).
int brickEnd(int b, int n) {
    return static_cast<int>(std::min<int64_t>(int64_t{b} * kBrick + kBrick, n - 1));
}

// The ranges and the empty-brick map take three bytes a brick.
bool brickTablesFit(const BrickGrid& g, const VolumeSampler& v) {
    const double bytes = static_cast<double>(v.nx) * static_cast<double>(v.ny) * v.nz;
    return g.count <= kMaxBricks && 3.0 * static_cast<double>(g.count) <= kMaxBrickCost * bytes;
}

}  // namespace

// One task per row of bricks (by, bz): the element-wise min and max of the
// rows its bricks cover (at most (B + 1)^2, contiguous bytes: vector
// instructions), then along x over B + 1 texels a brick. Rows on a brick
// border are read by both bricks, about 1.6 reads a byte in all, with no
// table of the volume's size on the way.
bool buildBrickRanges(const VolumeSampler& v, BrickRanges& out, int threads) {
    const BrickGrid g = brickGrid(v.nx, v.ny, v.nz, kBrickShift);
    static uint64_t builds = 0;
    out.build = ++builds;
    out.grid = g;
    if (!brickTablesFit(g, v)) {
        out.lo = std::vector<uint8_t>();  // freed: `= {}` would keep the capacity
        out.hi = std::vector<uint8_t>();
        return false;
    }
    const int nx = v.nx, ny = v.ny, nz = v.nz, bx = g.bx, by = g.by;
    out.lo.assign(g.count, 0);
    out.hi.assign(g.count + 3, 0);  // padded: the vector paths read a 4-byte word at a brick
    const size_t row = static_cast<size_t>(nx), slice = row * static_cast<size_t>(ny);
    const long tasks = static_cast<long>(g.bz) * by;
#pragma omp parallel num_threads(parallelThreads(threads))
    {
        std::vector<uint8_t> lo(row), hi(row);
#pragma omp for schedule(static)
        for (long task = 0; task < tasks; ++task) {
            const int bz = static_cast<int>(task / by), byi = static_cast<int>(task % by);
            std::fill(lo.begin(), lo.end(), uint8_t{255});
            std::fill(hi.begin(), hi.end(), uint8_t{0});
            for (int z = bz * kBrick; z <= brickEnd(bz, nz); ++z)
                for (int y = byi * kBrick; y <= brickEnd(byi, ny); ++y) {
                    const uint8_t* r = v.data + static_cast<size_t>(z) * slice + y * row;
                    uint8_t* l = lo.data();
                    uint8_t* h = hi.data();
                    for (size_t x = 0; x < row; ++x) {
                        l[x] = std::min(l[x], r[x]);
                        h[x] = std::max(h[x], r[x]);
                    }
                }
            for (int b = 0; b < bx; ++b) {
                const auto first = static_cast<ptrdiff_t>(b) * kBrick,
                           end = static_cast<ptrdiff_t>(brickEnd(b, nx)) + 1;
                const size_t o = brickIndex<size_t>(b, byi, bz, g.shiftY, g.shiftZ);
                out.lo[o] = *std::min_element(lo.begin() + first, lo.begin() + end);
                out.hi[o] = *std::max_element(hi.begin() + first, hi.begin() + end);
            }
        }
    }
    return true;
}

bool skippingApplies(const RenderArgs& a, bool transferLinear) {
    return transferLinear && isfinite(a.density) && isfinite(a.transferOffset) &&
           isfinite(a.transferScale);
}

// The lookup of sample value sigma lands at texel coordinate beta(sigma);
// every step of it (subtract, multiply, multiply, subtract, clamp) is a
// monotone float operation, so the betas of all sigma in [lo, hi] lie between
// beta(lo) and beta(hi). A linear sample at beta reads entries i = floor(beta)
// and i + 1 (the latter with weight 0 when beta is whole): its alpha is
// exactly zero when entry i has alpha 0 and, unless beta is whole, entry i + 1
// too.
//
// The trilinear volume sample is a blend of non-negative values with weights
// in [0, 1]; with its rounding it stays within 1e-6 of the range of its
// texels, so the byte range is widened by a little more than that.
void emptyByteRanges(const TransferSampler& t, float offset, float scale, EntryCounts& counts,
                     int (&maxHi)[256]) {
    const int n = t.n;
    resizeGivingBack(counts.unbounded, static_cast<size_t>(n) + 1);
    resizeGivingBack(counts.opaque, static_cast<size_t>(n) + 1);
    int* unbounded = counts.unbounded.data();
    int* opaque = counts.opaque.data();
    unbounded[0] = opaque[0] = 0;
    for (int i = 0; i < n; ++i) {
        const float4 e = t.data[i];
        const bool bounded = fabsf(e.x) <= kSkipBound && fabsf(e.y) <= kSkipBound &&
                             fabsf(e.z) <= kSkipBound && fabsf(e.w) <= kSkipBound;
        unbounded[i + 1] = unbounded[i] + (bounded ? 0 : 1);
        opaque[i + 1] = opaque[i] + (bounded && e.w == 0.0f ? 0 : 1);
    }
    const float hiTexel = lastTexel(n);
    auto beta = [&](float sigma) {
        return clampTexel(((sigma - offset) * scale) * t.s - 0.5f, hiTexel);
    };
    const float* u = kByteToUnit.v;
    auto empty = [&](int lo, int hi) {
        float a = beta(u[lo] - kSampleRangeMargin), b = beta(u[hi] + kSampleRangeMargin);
        if (a > b) std::swap(a, b);
        const int ia = static_cast<int>(a), ib = static_cast<int>(b);
        const int zeroEnd = b > static_cast<float>(ib) ? ib + 1 : ib;
        const int readEnd = std::min(ib + 1, n - 1);
        return unbounded[readEnd + 1] == unbounded[ia] && opaque[zeroEnd + 1] == opaque[ia];
    };
    // If [b, h] is empty so is [b + 1, h]: each bound only grows.
    int h = -1;
    for (int b = 0; b < 256; ++b) {
        h = std::max(h, b - 1);
        while (h < 255 && empty(b, h + 1)) ++h;
        maxHi[b] = h;
    }
}

void keepLowestEmptyRange(int (&maxHi)[256]) {
    const int lowest = maxHi[0];
    for (int b = 0; b < 256; ++b) maxHi[b] = b <= lowest ? lowest : -1;
}

namespace {

// Chebyshev distance of every brick to the nearest brick that is not empty,
// capped at kMaxEmptyRadius, by one pass per axis: along x the distance
// within the row; along y and z the least over the window of
// max(distance along this axis, distance found so far there).
// out[x] = min(out[x], max(k, line[x])) along a row (vector instructions).
void minOfMax(uint8_t* __restrict out, const uint8_t* __restrict line, uint8_t k, int n) {
    for (int x = 0; x < n; ++x) out[x] = std::min(out[x], std::max(k, line[x]));
}

void emptyRadius(const BrickRanges& r, uint8_t* d, int threads) {
    constexpr int C = kMaxEmptyRadius;
    const BrickGrid& g = r.grid;
    const size_t rowStride = size_t{1} << g.shiftY, planeStride = size_t{1} << g.shiftZ;
#pragma omp parallel for schedule(static) num_threads(parallelThreads(threads))
    for (long row = 0; row < static_cast<long>(g.bz) * g.by; ++row) {
        uint8_t* c = d + static_cast<size_t>(row / g.by) * planeStride +
                     static_cast<size_t>(row % g.by) * rowStride;
        int run = C;
        for (int x = 0; x < g.bx; ++x) {
            run = c[x] ? std::min(run + 1, C) : 0;
            c[x] = static_cast<uint8_t>(run);
        }
        run = C;
        for (int x = g.bx - 1; x >= 0; --x) {
            run = c[x] ? std::min(run + 1, C) : 0;
            c[x] = static_cast<uint8_t>(std::min<int>(run, c[x]));
        }
    }
    // Along y within each z plane, then along z within each y plane: lines
    // of n cells, `stride` apart, each a row of bx bricks, taken from a copy
    // (the window reads cells the pass has not yet changed). A cell's value
    // is the least of max(k, line[i - k]) and max(k, line[i + k]) for k < C
    // (k = 0: itself); terms with k at or above the value found cannot lower
    // it, so all k are taken and the rows stay vector work.
    const int bx = g.bx;
    auto pass = [d, bx, threads](int planes, size_t planeStep, int n, size_t stride) {
#pragma omp parallel num_threads(parallelThreads(threads))
        {
            std::vector<uint8_t> copy(static_cast<size_t>(n) * bx);
#pragma omp for schedule(static)
            for (int p = 0; p < planes; ++p) {
                uint8_t* base = d + static_cast<size_t>(p) * planeStep;
                for (int i = 0; i < n; ++i)
                    std::memcpy(copy.data() + static_cast<size_t>(i) * bx, base + i * stride,
                                static_cast<size_t>(bx));
                for (int i = 0; i < n; ++i)
                    for (int k = 1; k < C; ++k)
                        for (int j : {i - k, i + k})
                            if (j >= 0 && j < n)
                                minOfMax(base + i * stride,
                                         copy.data() + static_cast<size_t>(j) * bx,
                                         static_cast<uint8_t>(k), bx);
            }
        }
    };
    pass(g.bz, planeStride, g.by, rowStride);
    pass(g.by, rowStride, g.bz, planeStride);
}

}  // namespace

size_t markEmptyBricks(const BrickRanges& r, const int (&maxHi)[256], std::vector<uint8_t>& out,
                       int threads) {
    out.assign(r.lo.size() + 4, 0);  // padding bricks hold no sample: 0
    size_t empty = 0;
    const BrickGrid& g = r.grid;
#pragma omp parallel for schedule(static) reduction(+ : empty) num_threads(parallelThreads(threads))
    for (long row = 0; row < static_cast<long>(g.bz) * g.by; ++row)
        for (int x = 0; x < g.bx; ++x) {
            const size_t i = brickIndex<size_t>(x, static_cast<int>(row % g.by),
                                                static_cast<int>(row / g.by), g.shiftY, g.shiftZ);
            out[i] = r.hi[i] <= maxHi[r.lo[i]] ? 1 : 0;
            empty += out[i];
        }
    if (empty > 0) emptyRadius(r, out.data(), threads);
    return empty;
}

}  // namespace kern
