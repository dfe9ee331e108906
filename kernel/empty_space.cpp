#include "kernel/empty_space.h"

#include <math.h>

#include <algorithm>

namespace kern {

namespace {

constexpr int kBrick = 1 << kBrickShift;

// The bytes of cells Bb .. Bb + B - 1 and the texel after them, along one
// axis of n texels: texels Bb .. min(Bb + B, n - 1).
int brickEnd(int b, int n) {
    return static_cast<int>(std::min<int64_t>(int64_t{b} * kBrick + kBrick, n - 1));
}

}  // namespace

// Three separable passes (x, then y, then z) of a min and max over B + 1 texels.
bool buildBrickRanges(const VolumeSampler& v, BrickRanges& out) {
    const BrickGrid g = brickGrid(v.nx, v.ny, v.nz, kBrickShift);
    static uint64_t builds = 0;
    out.build = ++builds;
    out.grid = g;
    if (g.count > kMaxBricks) {
        out.lo = {};
        out.hi = {};
        return false;
    }
    const int nx = v.nx, ny = v.ny, nz = v.nz, bx = g.bx, by = g.by, bz = g.bz;
    out.lo.assign(g.count, 0);
    out.hi.assign(g.count, 0);

    const size_t rows = static_cast<size_t>(nz) * static_cast<size_t>(ny);
    std::vector<uint8_t> rowLo(rows * bx), rowHi(rows * bx);
#pragma omp parallel for schedule(static)
    for (long r = 0; r < static_cast<long>(rows); ++r) {
        const uint8_t* row = v.data + static_cast<size_t>(r) * static_cast<size_t>(nx);
        for (int b = 0; b < bx; ++b) {
            const auto [mn, mx] = std::minmax_element(row + static_cast<size_t>(b) * kBrick,
                                                      row + brickEnd(b, nx) + 1);
            rowLo[static_cast<size_t>(r) * bx + b] = *mn;
            rowHi[static_cast<size_t>(r) * bx + b] = *mx;
        }
    }
    const size_t planes = static_cast<size_t>(nz) * static_cast<size_t>(by);
    std::vector<uint8_t> planeLo(planes * bx), planeHi(planes * bx);
    for (int z = 0; z < nz; ++z) {
        for (int b = 0; b < by; ++b) {
            for (int x = 0; x < bx; ++x) {
                uint8_t mn = 255, mx = 0;
                for (int y = b * kBrick; y <= brickEnd(b, ny); ++y) {
                    const size_t i = (static_cast<size_t>(z) * ny + y) * bx + x;
                    mn = std::min(mn, rowLo[i]);
                    mx = std::max(mx, rowHi[i]);
                }
                planeLo[(static_cast<size_t>(z) * by + b) * bx + x] = mn;
                planeHi[(static_cast<size_t>(z) * by + b) * bx + x] = mx;
            }
        }
    }
    for (int b = 0; b < bz; ++b) {
        for (int y = 0; y < by; ++y) {
            for (int x = 0; x < bx; ++x) {
                uint8_t mn = 255, mx = 0;
                for (int z = b * kBrick; z <= brickEnd(b, nz); ++z) {
                    const size_t i = (static_cast<size_t>(z) * by + y) * bx + x;
                    mn = std::min(mn, planeLo[i]);
                    mx = std::max(mx, planeHi[i]);
                }
                const size_t o = brickIndex<size_t>(x, y, b, g.shiftY, g.shiftZ);
                out.lo[o] = mn;
                out.hi[o] = mx;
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
    counts.unbounded.resize(static_cast<size_t>(n) + 1);
    counts.opaque.resize(static_cast<size_t>(n) + 1);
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
    constexpr float kMargin = 4e-6f;
    const float* u = kByteToUnit.v;
    auto empty = [&](int lo, int hi) {
        float a = beta(u[lo] - kMargin), b = beta(u[hi] + kMargin);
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

namespace {

// Chebyshev distance of every brick to the nearest brick that is not empty,
// capped at kMaxEmptyRadius, by one pass per axis: along x the distance
// within the row; along y and z the least over the window of
// max(distance along this axis, distance found so far there).
void emptyRadius(const BrickRanges& r, uint8_t* d) {
    constexpr int C = kMaxEmptyRadius;
    const BrickGrid& g = r.grid;
    auto at = [&](int x, int y, int z) -> uint8_t& {
        return d[brickIndex<size_t>(x, y, z, g.shiftY, g.shiftZ)];
    };
    for (int z = 0; z < g.bz; ++z)
        for (int y = 0; y < g.by; ++y) {
            int run = C;
            for (int x = 0; x < g.bx; ++x) {
                run = at(x, y, z) ? std::min(run + 1, C) : 0;
                at(x, y, z) = static_cast<uint8_t>(run);
            }
            run = C;
            for (int x = g.bx - 1; x >= 0; --x) {
                run = at(x, y, z) ? std::min(run + 1, C) : 0;
                at(x, y, z) = static_cast<uint8_t>(std::min<int>(run, at(x, y, z)));
            }
        }
    std::vector<uint8_t> line;
    auto pass = [&](int n, auto&& cell) {
        line.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) line[i] = cell(i);
        for (int i = 0; i < n; ++i) {
            int best = line[i];
            for (int k = 1; k < best; ++k) {
                if (i - k >= 0) best = std::min(best, std::max(k, static_cast<int>(line[i - k])));
                if (i + k < n) best = std::min(best, std::max(k, static_cast<int>(line[i + k])));
            }
            cell(i) = static_cast<uint8_t>(best);
        }
    };
    for (int z = 0; z < g.bz; ++z)
        for (int x = 0; x < g.bx; ++x) pass(g.by, [&](int y) -> uint8_t& { return at(x, y, z); });
    for (int y = 0; y < g.by; ++y)
        for (int x = 0; x < g.bx; ++x) pass(g.bz, [&](int z) -> uint8_t& { return at(x, y, z); });
}

}  // namespace

size_t markEmptyBricks(const BrickRanges& r, const int (&maxHi)[256], std::vector<uint8_t>& out) {
    out.assign(r.lo.size() + 4, 0);  // padding bricks hold no sample: 0
    size_t empty = 0;
    const BrickGrid& g = r.grid;
    for (int z = 0; z < g.bz; ++z)
        for (int y = 0; y < g.by; ++y)
            for (int x = 0; x < g.bx; ++x) {
                const size_t i = brickIndex<size_t>(x, y, z, g.shiftY, g.shiftZ);
                out[i] = r.hi[i] <= maxHi[r.lo[i]] ? 1 : 0;
                empty += out[i];
            }
    if (empty > 0) emptyRadius(r, out.data());
    return empty;
}

}  // namespace kern
