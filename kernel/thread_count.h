// The threads of a launch's parallel loops, frames and table builds alike,
// so that a launch limited to n threads never uses more.
#pragma once

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace kern {

// `threads` as a launch gives it: 0 for every core. A build without OpenMP
// (the MemorySanitizer build) runs its loops on one thread.
inline int parallelThreads(int threads) {
#if defined(_OPENMP)
    return threads > 0 ? threads : omp_get_max_threads();
#else
    return threads > 0 ? threads : 1;
#endif
}

}  // namespace kern
