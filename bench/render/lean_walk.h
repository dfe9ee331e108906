// The lean kernel's AVX2 walk (lean_walk.cpp), apart from what sets it up.
#pragma once

#include <cstdint>

#include "bench/render/lean_kernel.h"
#include "kernel/volume_strips.h"

// An n^3 volume's bytes (padded for 4-byte reads) and strip layout.
struct LeanVolume {
    int n;
    const uint8_t* bytes;
    const uint8_t* strips;
    kern::StripShape shape;
};

// Walks `packets` packets of 8 rays, `steps` samples each, on `threads`
// threads; adds the values' sum to `checksum`; returns the samples taken.
double leanWalk(const LeanVolume& v, LeanReads reads, long packets, int steps, int threads,
                double& checksum);
