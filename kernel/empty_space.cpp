#include "kernel/empty_space.h"

#include <math.h>

#include <algorithm>

namespace kern {

namespace {

constexpr int kBrick = 1 << kBrickShift;

int log2Ceil(int n) {
    int s = 0;
    while ((1 << s) < n) ++s;
    return s;
}

// The bytes of cells Bb .. Bb + B - 1 and the texel after them, along one
// axis of n texels: texels Bb .. min(Bb + B, n - 1).
int brickEnd(int b, int n) { return std::min(b * kBrick + kBrick, n - 1); }

}  // namespace

// Three separable passes (x, then y, then z) of a min and max over B + 1 texels.
void buildBrickRanges(const gpu::cpu::VolumeSampler& v, BrickRanges& out) {
    const int nx = v.nx, ny = v.ny, nz = v.nz;
    const int bx = (nx + kBrick - 1) >> kBrickShift, by = (ny + kBrick - 1) >> kBrickShift,
              bz = (nz + kBrick - 1) >> kBrickShift;
    static uint64_t builds = 0;
    out.build = ++builds;
    out.data = v.data;
    out.bx = bx;
    out.by = by;
    out.bz = bz;
    out.nx = nx;
    out.ny = ny;
    out.nz = nz;
    out.shiftY = log2Ceil(bx);
    out.shiftZ = out.shiftY + log2Ceil(by);
    const size_t bricks = static_cast<size_t>(bz) << out.shiftZ;
    out.lo.assign(bricks, 0);
    out.hi.assign(bricks, 0);

    const size_t rows = static_cast<size_t>(nz) * static_cast<size_t>(ny);
    std::vector<uint8_t> rowLo(rows * bx), rowHi(rows * bx);
#pragma omp parallel for schedule(static)
    for (long r = 0; r < static_cast<long>(rows); ++r) {
        const uint8_t* row = v.data + static_cast<size_t>(r) * static_cast<size_t>(nx);
        for (int b = 0; b < bx; ++b) {
            const auto [mn, mx] = std::minmax_element(row + b * kBrick, row + brickEnd(b, nx) + 1);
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
                const size_t o = (static_cast<size_t>(b) << out.shiftZ) |
                                 (static_cast<size_t>(y) << out.shiftY) | static_cast<size_t>(x);
                out.lo[o] = mn;
                out.hi[o] = mx;
            }
        }
    }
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
void emptyByteRanges(const gpu::cpu::TransferSampler& t, float offset, float scale,
                     int (&maxHi)[256]) {
    const int n = t.n;
    std::vector<int> unbounded(static_cast<size_t>(n) + 1, 0),
        opaque(static_cast<size_t>(n) + 1, 0);
    for (int i = 0; i < n; ++i) {
        const float4 e = t.data[i];
        const bool bounded = fabsf(e.x) <= kSkipBound && fabsf(e.y) <= kSkipBound &&
                             fabsf(e.z) <= kSkipBound && fabsf(e.w) <= kSkipBound;
        unbounded[i + 1] = unbounded[i] + (bounded ? 0 : 1);
        opaque[i + 1] = opaque[i] + (bounded && e.w == 0.0f ? 0 : 1);
    }
    const float hiTexel = static_cast<float>(n - 1);
    auto beta = [&](float sigma) {
        return gpu::cpu::clampTexel(((sigma - offset) * scale) * t.s - 0.5f, hiTexel);
    };
    constexpr float kMargin = 4e-6f;
    const float* u = gpu::cpu::kByteToUnit.v;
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
    auto at = [&](int x, int y, int z) -> uint8_t& {
        return d[(static_cast<size_t>(z) << r.shiftZ) | (static_cast<size_t>(y) << r.shiftY) |
                 static_cast<size_t>(x)];
    };
    for (int z = 0; z < r.bz; ++z)
        for (int y = 0; y < r.by; ++y) {
            int run = C;
            for (int x = 0; x < r.bx; ++x) {
                run = at(x, y, z) ? std::min(run + 1, C) : 0;
                at(x, y, z) = static_cast<uint8_t>(run);
            }
            run = C;
            for (int x = r.bx - 1; x >= 0; --x) {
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
    for (int z = 0; z < r.bz; ++z)
        for (int x = 0; x < r.bx; ++x) pass(r.by, [&](int y) -> uint8_t& { return at(x, y, z); });
    for (int y = 0; y < r.by; ++y)
        for (int x = 0; x < r.bx; ++x) pass(r.bz, [&](int z) -> uint8_t& { return at(x, y, z); });
}

}  // namespace

size_t markEmptyBricks(const BrickRanges& r, const int (&maxHi)[256], std::vector<uint8_t>& out) {
    out.assign(r.lo.size() + 4, 0);  // padding bricks hold no sample: 0
    size_t empty = 0;
    for (int z = 0; z < r.bz; ++z)
        for (int y = 0; y < r.by; ++y)
            for (int x = 0; x < r.bx; ++x) {
                const size_t i = (static_cast<size_t>(z) << r.shiftZ) |
                                 (static_cast<size_t>(y) << r.shiftY) | static_cast<size_t>(x);
                out[i] = r.hi[i] <= maxHi[r.lo[i]] ? 1 : 0;
                empty += out[i];
            }
    if (empty > 0) emptyRadius(r, out.data());
    return empty;
}

}  // namespace kern
