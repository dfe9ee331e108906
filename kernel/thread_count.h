// The threads of a launch's parallel loops, frames and table builds alike,
// so that a launch limited to n threads never uses more.
#pragma once

#include <omp.h>

namespace kern {

// `threads` as a launch gives it: 0 for every core.
inline int parallelThreads(int threads) { return threads > 0 ? threads : omp_get_max_threads(); }

}  // namespace kern
