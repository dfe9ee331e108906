#!/usr/bin/env bash
# Configures and builds Cirrovex into build/ (Release, every backend this
# machine can build). Extra arguments go to the CMake configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
# Where the CUDA toolkit is installed, its backend must build: a CUDA error
# fails the build instead of leaving a CPU-only program.
require_cuda=()
if command -v nvcc >/dev/null || [ -x /usr/local/cuda/bin/nvcc ]; then
  require_cuda=(-DCIRROVEX_REQUIRE_CUDA=ON)
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${require_cuda[@]}" "$@" >/dev/null
cmake --build build -j"$(nproc)"
