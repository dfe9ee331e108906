// How large a frame can be to fit a time budget, from the times of the last
// frames: the reduced frames while the view moves and the bands of a long
// frame. Plain functions of plain data, so the choices can be tested alone.
#pragma once

#include <array>

// The last frames' costs: milliseconds and the pixels they rendered.
struct FrameHistory {
    static constexpr int kSize = 4;
    std::array<double, kSize> ms{};
    std::array<double, kSize> pixels{};
    int count = 0;  // entries filled, at most kSize
    int next = 0;   // where the next entry goes
};

// Records a frame (or band) of `pixels` that took `ms`; frames of no
// pixels or no measurable time say nothing and are left out.
void recordFrame(FrameHistory& h, double ms, double pixels);

// A whole frame rendered in bands: its time over its pixels replaces the
// bands' entries. The last bands alone (the rows at the image's edge, often
// empty and quick) would promise the next whole frame far less time than it
// takes.
void recordWholeFrame(FrameHistory& h, double ms, double pixels);

// The cost per pixel the next frame can expect: the last frames' time over
// their pixels, so that a small frame's fixed costs (a launch, a wait for a
// core on a busy machine) count for as little as its pixels do. 0 when
// nothing is known yet.
double expectedMsPerPixel(const FrameHistory& h);

// Milliseconds a frame of w x h pixels can expect; 0 when nothing is known.
double expectedMs(const FrameHistory& h, unsigned int w, unsigned int height);

// The factor by which both sides of a w x h frame are divided so that it
// fits budgetMs: 1 when the whole frame fits, never above maxScale, in
// steps of a quarter (rounded up) so that the size does not flicker with
// small changes in time. `unknown` when nothing is known yet.
double chooseScale(const FrameHistory& h, unsigned int w, unsigned int height, double budgetMs,
                   double maxScale, double unknown);

// The side of the reduced frame for a side of `side` pixels at `scale`
// (at least 1).
unsigned int reducedSide(unsigned int side, double scale);

// How many rows of blocks (each blockH pixel rows of w pixels) a band holds
// to take about budgetMs; at least 1. `unknownRows` when nothing is known.
unsigned int bandBlockRows(const FrameHistory& h, unsigned int w, unsigned int blockH,
                           double budgetMs, unsigned int unknownRows);
