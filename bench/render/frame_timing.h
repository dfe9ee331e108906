// Timing frames of the current render state for the benchmarks.
#pragma once

#include <cstdint>

#include "platform/gpu/gpu_runtime.h"

struct FrameTiming {
    double ms;     // median wall-clock time per frame
    double cpuMs;  // median processor time of all threads per frame: steadier on a shared machine
    gpu::Status status;
};

// One frame to warm caches and threads, then `frames` timed ones.
FrameTiming timeFrames(int frames);

// Samples per frame of the current view, skipped ones included.
uint64_t samplesOfView();
