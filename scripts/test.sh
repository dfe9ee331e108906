#!/usr/bin/env bash
# Installs everything, builds, and runs every test: unit tests (plain and
# under ASan+UBSan), the fuzz corpus and a short fuzzing run, and the Python
# tests (link interoperability, end to end under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

echo "== formatting"
git ls-files '*.cpp' '*.h' '*.cu' '*.inc' | xargs clang-format --dry-run --Werror

bash scripts/build.sh

# An X server of our own for the tests that open windows.
source scripts/xvfb.sh
if [ -z "${DISPLAY:-}" ]; then start_own_xvfb 90; fi

echo "== unit tests"
(cd build && ctest --output-on-failure -j"$(nproc)")

# The runs above take the widest vector path this processor has; the frame tests run once more
# on each narrower one (CIRROVEX_VECTOR forces it), the AVX2 path both ways of reading (gathers,
# plain loads; by default the processor's choice, which the runs above took where AVX2 is widest).
supported=(none)
grep -qw avx2 /proc/cpuinfo && supported+=(avx2-gather avx2-scalar)
grep -qw avx512f /proc/cpuinfo && supported+=(avx512)
grep -qw avx512f /proc/cpuinfo || echo "== frame tests on avx512: skipped, this processor has no AVX-512F"
narrower=("${supported[@]}")
grep -qw avx512f /proc/cpuinfo && unset 'narrower[-1]'
for path in "${narrower[@]}"; do
  echo "== frame tests on the $path path"
  (cd build && CIRROVEX_VECTOR=$path ctest --output-on-failure -j"$(nproc)" -R '^(Frame|LostDevice)\.')
  CIRROVEX_VECTOR=$path CIRROVEX_BUILD="$PWD/build" .venv/bin/python -m pytest -q \
    tests/tools/test_frame.py tests/tools/test_frame_modes.py
done

echo "== clang build (CUDA off) and its unit tests"
CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DCIRROVEX_WITH_CUDA=OFF -DCIRROVEX_TESTS=ON \
  >/dev/null
cmake --build build-clang -j"$(nproc)"
(cd build-clang && ctest --output-on-failure -j"$(nproc)")

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCIRROVEX_SANITIZE=ON -DCIRROVEX_TESTS=ON \
  >/dev/null
cmake --build build-asan -j"$(nproc)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j"$(nproc)")

if [ -x tests/fuzz/run.sh ]; then
  echo "== fuzzing"
  tests/fuzz/run.sh
fi

echo "== Python tests"
export CIRROVEX_BUILD="$PWD/build"
set +e
.venv/bin/python -m pytest -q tests
rc=$?
set -e
# pytest's 5 means it found no test to run, which is no failure here.
if [ $rc -ne 0 ] && [ $rc -ne 5 ]; then exit $rc; fi
