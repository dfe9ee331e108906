/*
 * Keeps a ring of the last four costs, each a time and the pixels it covered, and turns summed
 * time over summed pixels into a per-pixel cost that the other functions scale to a whole frame,
 * to a reduced frame's divisor or to a band's block rows. recordFrame writes at `next` and wraps,
 * while `count` stops at kSize. recordWholeFrame empties the ring first, so its one entry stands
 * alone.
 */
#include "render/frame_budget.h"

#include <algorithm>
#include <cmath>

void recordFrame(FrameHistory& h, double ms, double pixels) {
    // The negated comparisons also turn away NaN, since it compares false with everything.
    if (!(ms > 0.0) || !(pixels > 0.0)) return;
    h.ms[static_cast<size_t>(h.next)] = ms;
    h.pixels[static_cast<size_t>(h.next)] = pixels;
    h.next = (h.next + 1) % FrameHistory::kSize;
    h.count = std::min(h.count + 1, FrameHistory::kSize);
}

void recordWholeFrame(FrameHistory& h, double ms, double pixels) {
    if (!(ms > 0.0) || !(pixels > 0.0)) return;
    h = FrameHistory{};
    recordFrame(h, ms, pixels);
}

double expectedMsPerPixel(const FrameHistory& h) {
    double ms = 0.0, pixels = 0.0;
    for (size_t i = 0; i < static_cast<size_t>(h.count); ++i) {
        ms += h.ms[i];
        pixels += h.pixels[i];
    }
    return pixels > 0.0 ? ms / pixels : 0.0;
}

double expectedMs(const FrameHistory& h, unsigned int w, unsigned int height) {
    return expectedMsPerPixel(h) * static_cast<double>(w) * height;
}

double chooseScale(const FrameHistory& h, unsigned int w, unsigned int height, double budgetMs,
                   double maxScale, double unknown) {
    const double top = std::max(1.0, maxScale);
    if (h.count == 0) return std::clamp(unknown, 1.0, top);
    const double ms = expectedMs(h, w, height);
    if (ms <= budgetMs || budgetMs <= 0.0) return budgetMs <= 0.0 ? top : 1.0;
    // Pixels go with the square of the scale.
    const double exact = std::sqrt(ms / budgetMs);
    // With ms 50 and budget 10, sqrt(5) is 2.236; times 4 is 8.94, which rounds up to 9, giving
    // 2.25, capped at top.
    return std::min(top, std::ceil(exact * 4.0) / 4.0);
}

unsigned int reducedSide(unsigned int side, double scale) {
    const double s = std::ceil(static_cast<double>(side) / std::max(1.0, scale));
    return std::max(1u, static_cast<unsigned int>(s));
}

unsigned int bandBlockRows(const FrameHistory& h, unsigned int w, unsigned int blockH,
                           double budgetMs, unsigned int unknownRows) {
    if (h.count == 0) return std::max(1u, unknownRows);
    const double rowMs = expectedMsPerPixel(h) * static_cast<double>(w) * blockH;
    if (!(rowMs > 0.0)) return std::max(1u, unknownRows);
    const double rows = std::floor(budgetMs / rowMs);
    // With budget 100 and rowMs 7, floor gives 14 rows; the 1e6 cap keeps the cast in range.
    return rows < 1.0 ? 1u : static_cast<unsigned int>(std::min(rows, 1e6));
}
