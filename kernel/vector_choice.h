// CIRROVEX_VECTOR: which of the CPU kernel's paths a user or a test run
// forces, beside CIRROVEX_BACKEND's choice of backend; and how the AVX2 path
// reads on this processor.
#pragma once

#include <string>

#include "kernel/render_cpu.h"

namespace kern {

// A path and, for AVX2, how it reads (Auto: the processor's choice).
struct VectorChoice {
    VectorPath path;
    Avx2Reads reads = Avx2Reads::Auto;
};

// The choice a value names: none, avx2, avx2-gather, avx2-scalar or avx512,
// in any case. False for any other value.
bool vectorChoiceNamed(const char* value, VectorChoice& choice);

// The choice for CIRROVEX_VECTOR's `value` (nullptr when unset) on a
// processor whose widest path is `supported`: the named one, or the
// processor's widest (its reads Auto) when the value is unset, unknown, or
// names a path the processor lacks. `note` gets one line for the standard
// error stream in the last two cases, and stays empty otherwise.
VectorChoice vectorChoiceFor(const char* value, VectorPath supported, std::string& note);
inline VectorPath vectorPathFor(const char* value, VectorPath supported, std::string& note) {
    return vectorChoiceFor(value, supported, note).path;
}

const char* vectorPathName(VectorPath path);

// What the AVX2 path's choice of reads depends on: the processor's maker
// and family, and whether it has FMA, from cpuid.
struct ProcessorKind {
    bool amd = false;  // AuthenticAMD or HygonGenuine
    unsigned family = 0;
    bool fma = false;
};
ProcessorKind processorKind();

// AVX2 gathers on AMD's processors up to Zen 3 take 7 to 12 cycles each, the
// eight 64-bit reads of a strip read by two gathers about 1.7 to 2.0 times
// eight plain loads (measured on Zen 3; docs/gpu.md): loads there. Intel's
// gathers since Skylake read about an element a cycle: gathers there, and
// on any other processor. (Zen 4 and later take the AVX-512 path.) The
// loads' variant is compiled with FMA (render_cpu_avx2_loads.cpp): on a
// processor without it (a virtual machine that hides it, say), gathers.
// CIRROVEX_VECTOR=avx2-scalar there reads with gathers too.
Avx2Reads avx2ReadsFor(const ProcessorKind& kind);

}  // namespace kern
