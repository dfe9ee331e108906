#!/usr/bin/env bash
# Configures and builds Cirrovex into build/ for developers and CI: Release,
# every backend this machine can build, the unit tests and the benchmarks,
# and CUDA for every GPU generation (the documented install builds only the
# programs, for this machine's GPU). Extra arguments go to the CMake
# configure step and win over these.
set -euo pipefail
cd "$(dirname "$0")/.."
# Where the CUDA toolkit is installed, its backend must build: a CUDA error
# fails the build instead of leaving a CPU-only program.
require_cuda=()
if command -v nvcc >/dev/null || [ -x /usr/local/cuda/bin/nvcc ]; then
  require_cuda=(-DCIRROVEX_REQUIRE_CUDA=ON)
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCIRROVEX_TESTS=ON -DCIRROVEX_BENCH=ON \
  -DCIRROVEX_CUDA_ARCHS=all "${require_cuda[@]}" "$@" >/dev/null
cmake --build build -j"$(nproc)"
