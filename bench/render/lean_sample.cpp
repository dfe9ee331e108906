// The lean AVX2 trilinear kernel (lean_kernel.h) alone: samples per second
// with the volume in L1 (32^3 bytes) and in L2 (64^3), each way of reading,
// on one thread and on all.
//
//   lean_sample [seconds per figure]
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "bench/render/lean_kernel.h"

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
    const int all = omp_get_max_threads();
    for (int n : {32, 64})
        for (LeanReads r :
             {LeanReads::BytesGathers, LeanReads::StripsGathers, LeanReads::StripsLoads}) {
            const LeanRate one = leanSampleRate(1, seconds, r, n);
            const LeanRate many = leanSampleRate(all, seconds, r, n);
            std::printf(
                "%d^3 %-16s | 1 thread: %6.1f M samples/s (%6.1f per cpu-s) | %d threads: %6.1f M "
                "samples/s (%6.1f per cpu-s)  [%g]\n",
                n, leanReadsName(r), one.perSecond / 1e6, one.perCpuSecond / 1e6, many.threads,
                many.perSecond / 1e6, many.perCpuSecond / 1e6, one.checksum + many.checksum);
            std::fflush(stdout);
        }
    return 0;
}
