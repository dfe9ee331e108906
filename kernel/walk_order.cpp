#include "kernel/walk_order.h"

#include <algorithm>
#include <cmath>

namespace kern {

namespace {

// Largest scaled colour magnitude whose rounding the bound covers.
constexpr float kLargestScaledColour = 8.0f;

struct Span {
    float lo, hi;
};

Span widen(Span s, float v) { return Span{std::min(s.lo, v), std::max(s.hi, v)}; }

// The range of lit colours q (0.3 + 0.7 d) + 0.3 d^20, d in [0, 1], for q
// in [lo, hi]; unlit ones (q itself) lie inside it.
Span litSpan(Span q) {
    return Span{std::min(q.lo, 0.3f * q.lo), std::max(q.hi, 0.3f * q.hi) + 0.3f};
}

}  // namespace

TransferRange transferRangeOf(const float4* entries, size_t n) {
    TransferRange r;
    if (!entries || n == 0) return r;
    r.lo = r.hi = entries[0];
    for (size_t i = 1; i < n; ++i) {
        const float4& e = entries[i];
        r.lo = make_float4(std::min(r.lo.x, e.x), std::min(r.lo.y, e.y), std::min(r.lo.z, e.z),
                           std::min(r.lo.w, e.w));
        r.hi = make_float4(std::max(r.hi.x, e.x), std::max(r.hi.y, e.y), std::max(r.hi.z, e.z),
                           std::max(r.hi.w, e.w));
    }
    r.known = true;
    return r;
}

WalkOrder walkOrderFor(bool frontToBack, const RenderArgs& a, const TransferRange& r) {
    if (!frontToBack || !r.known || a.mode == RenderMode::MaximumIntensity) return WalkOrder{};
    // Weights density * alpha within [0, 1] for every entry.
    const double w1 = static_cast<double>(a.density) * r.lo.w;
    const double w2 = static_cast<double>(a.density) * r.hi.w;
    if (!(std::min(w1, w2) >= 0.0 && std::max(w1, w2) <= 1.0)) return WalkOrder{};
    const bool shaded = a.mode == RenderMode::Shaded;
    Span s[4] = {{r.lo.x, r.hi.x}, {r.lo.y, r.hi.y}, {r.lo.z, r.hi.z}, {r.lo.w, r.hi.w}};
    const float bg[4] = {a.bgcolor.x, a.bgcolor.y, a.bgcolor.z, a.bgcolor.w};
    float rest[4], half = 0.0f, largest = 0.0f;
    for (int c = 0; c < 4; ++c) {
        if (shaded && c < 3) s[c] = litSpan(s[c]);
        s[c] = widen(s[c], bg[c]);
        rest[c] = 0.5f * (s[c].lo + s[c].hi);
        half = std::max(half, 0.5f * (s[c].hi - s[c].lo));
        largest = std::max({largest, std::fabs(s[c].lo), std::fabs(s[c].hi)});
    }
    const float b = std::fabs(a.brightness);
    if (!(b * largest <= kLargestScaledColour)) return WalkOrder{};
    // b h of 0: every colour that can come is m, or b is 0; either way the
    // first sample may end the walk (stopBelow infinite).
    const float stopBelow = 0.5f / (255.0f * b * half);
    return WalkOrder{true, stopBelow, make_float4(rest[0], rest[1], rest[2], rest[3])};
}

}  // namespace kern
