// The floor the CPU backend's sample rate is held against: a lean AVX2
// trilinear kernel, 8 rays a vector, that only locates, reads and blends
// each sample of straight rays through a small volume held in cache and adds
// the values up: no transfer lookup, no compositing, no bounds, no
// empty-space checks, no exact-rounding rules.
#pragma once

#include <cstdint>

// How the kernel reads a sample's 2 x 2 x 2 texels: from the bytes with four
// 32-bit gathers (one per row of the cell), or from the strip layout
// (volume_strips.h; two 8-byte reads a lane) with 64-bit gathers or with
// plain 64-bit loads.
enum class LeanReads { BytesGathers, StripsGathers, StripsLoads };

struct LeanRate {
    double perSecond;     // samples per second of wall-clock time
    double perCpuSecond;  // samples per second of all threads' processor time
    int threads;
    double checksum;  // the values' sum, so that nothing is left out
};

// Runs the kernel on `threads` threads (0: every core) for about `seconds`
// over an n^3 volume (n at least 8): the median of five runs. On a processor
// without AVX2 and FMA the rates are 0.
LeanRate leanSampleRate(int threads, double seconds, LeanReads reads = LeanReads::BytesGathers,
                        int n = 32);

const char* leanReadsName(LeanReads reads);
