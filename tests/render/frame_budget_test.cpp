// The choice of reduced-frame scale and band height from the last frames' times.
#include "render/frame_budget.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Frames of a million pixels each, at the given cost per pixel.
FrameHistory historyOf(std::initializer_list<double> nsPerPixel) {
    FrameHistory h;
    for (double ns : nsPerPixel) recordFrame(h, ns, 1e6);
    return h;
}

TEST(FrameBudget, ScaleFromTheLastFramesTimes) {
    struct Case {
        const char* what;
        std::initializer_list<double> nsPerPixel;
        unsigned int w, h;
        double budget, maxScale, expected;
    };
    const Case cases[] = {
        {"nothing known: the first guess", {}, 1920, 1080, 25, 8, 4},
        {"nothing known, guess above the cap", {}, 1920, 1080, 25, 2, 2},
        {"fits the budget: full size", {10}, 1920, 1080, 25, 8, 1},
        {"just fits", {12.5}, 1000, 2000, 25, 8, 1},
        // 77 ns x 2.07 Mpx = 160 ms; sqrt(160 / 25) = 2.53, up to a quarter.
        {"MRI at 1920 x 1080", {77}, 1920, 1080, 25, 8, 2.75},
        {"256^3 at 1920 x 1080 (450 ms)", {217}, 1920, 1080, 25, 8, 4.25},
        // Mean 61.75 ns: 128 ms, sqrt(5.1) = 2.26.
        {"the recent frames' mean", {10, 10, 217, 10}, 1920, 1080, 25, 8, 2.5},
        {"an old slow frame is forgotten", {217, 10, 10, 10, 10}, 1920, 1080, 25, 8, 1},
        {"capped", {5000}, 1920, 1080, 25, 8, 8},
        {"twice the budget: a quarter step above sqrt 2", {25}, 1000, 2000, 25, 8, 1.5},
    };
    // A small frame's fixed cost counts for its few pixels only.
    FrameHistory small = historyOf({77, 77, 77});
    recordFrame(small, 30.0, 40 * 30);  // 30 ms for 1,200 pixels
    EXPECT_LT(chooseScale(small, 1920, 1080, 25, 8, 4), 4.0);
    for (const Case& c : cases) {
        const FrameHistory h = historyOf(c.nsPerPixel);
        EXPECT_DOUBLE_EQ(chooseScale(h, c.w, c.h, c.budget, c.maxScale, 4.0), c.expected) << c.what;
    }
}

TEST(FrameBudget, ReducedFramesFitTheBudgetTheyWereChosenFor) {
    const FrameHistory h = historyOf({77});
    const double s = chooseScale(h, 1920, 1080, 25, 8, 4);
    EXPECT_LE(expectedMs(h, reducedSide(1920, s), reducedSide(1080, s)), 25.0);
    EXPECT_EQ(reducedSide(1920, 1.0), 1920u);
    EXPECT_EQ(reducedSide(1081, 2.0), 541u);  // rounded up: the reduced frame covers the window
    EXPECT_EQ(reducedSide(3, 8.0), 1u);
}

TEST(FrameBudget, BandHeights) {
    struct Case {
        const char* what;
        std::initializer_list<double> nsPerPixel;
        unsigned int w;
        double budget;
        unsigned int expected;
    };
    const Case cases[] = {
        {"nothing known", {}, 8192, 100, 8},
        // 16 rows of 8192 at 1400 ns = 183 ms: longer than the budget, still one row.
        {"a row longer than the budget", {1400}, 8192, 100, 1},
        // 16 x 1920 x 77 ns = 2.37 ms a row: 10 rows in 25 ms.
        {"MRI rows", {77}, 1920, 25, 10},
        {"unmeasurable frames say nothing", {0}, 1920, 25, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bandBlockRows(historyOf(c.nsPerPixel), c.w, 16, c.budget, 8), c.expected)
            << c.what;
}

}  // namespace

// A frame drawn in bands: the quick bands at the image's edge come last, and
// left alone in the history they promised the next whole frame a quarter of
// its time, so a new volume got no reduced frame first.
TEST(FrameBudget, AWholeFrameInBandsIsExpectedAtItsWholeCost) {
    const double rowPixels = 1920.0 * 16 * 10;  // bands of ten block rows
    FrameHistory h;
    double ms = 0.0;
    // Seven bands: the first ones (the head) slow, the last (below it) quick.
    for (double band : {150.0, 200.0, 180.0, 20.0, 5.0, 5.0, 5.0}) {
        recordFrame(h, band, rowPixels);
        ms += band;
    }
    EXPECT_LT(expectedMs(h, 1920, 1120), 250.0);  // what the bands alone promise
    recordWholeFrame(h, ms, 1920.0 * 1120);
    EXPECT_DOUBLE_EQ(expectedMs(h, 1920, 1120), ms);
    // A frame that says nothing leaves the history as it was.
    recordWholeFrame(h, 0.0, 1920.0 * 1120);
    EXPECT_DOUBLE_EQ(expectedMs(h, 1920, 1120), ms);
}
