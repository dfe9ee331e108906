// CIRROVEX_VECTOR: which of the CPU kernel's paths a user or a test run
// forces, beside CIRROVEX_BACKEND's choice of backend.
#pragma once

#include <string>

#include "kernel/render_cpu.h"

namespace kern {

// The path a value names: none, avx2 or avx512, in any case. False for any
// other value.
bool vectorPathNamed(const char* value, VectorPath& path);

// The widest path for CIRROVEX_VECTOR's `value` (nullptr when unset) on a
// processor whose widest is `supported`: the named one, or the processor's
// widest when the value is unset, unknown, or names a path the processor
// lacks. `note` gets one line for the standard error stream in the last two
// cases, and stays empty otherwise.
VectorPath vectorPathFor(const char* value, VectorPath supported, std::string& note);

const char* vectorPathName(VectorPath path);

}  // namespace kern
