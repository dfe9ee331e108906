// Timing frames of the current render state for the benchmarks.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gpu/gpu_runtime.h"

struct FrameTiming {
    double ms;     // median wall-clock time per frame
    double cpuMs;  // median processor time of all threads per frame: steadier on a shared machine
    gpu::Status status;
};

// One frame to warm caches and threads, then `frames` timed ones.
FrameTiming timeFrames(int frames);

// Two settings on the same frames: each round sets the first and times a frame, then the
// second, so that a shared machine's load falls on both alike. Medians over the rounds.
struct AlternatingTiming {
    FrameTiming first, second;  // median times; status of the last frame of each
    double ratio;               // median per-round first / second, wall-clock
    double cpuRatio;            // the same in processor time
};
AlternatingTiming timeAlternating(int rounds, const std::function<void()>& setFirst,
                                  const std::function<void()>& setSecond);

double median(std::vector<double> v);

// Samples per frame of the current view, skipped ones included.
uint64_t samplesOfView();
