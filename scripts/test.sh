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
