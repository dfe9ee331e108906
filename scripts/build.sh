#!/usr/bin/env bash
# Configures and builds Cirrovex into build/ (Release, every backend this
# machine can build). Extra arguments go to the CMake configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build -j"$(nproc)"
