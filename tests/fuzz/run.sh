#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build-fuzz/, replays each
# committed corpus (tests/fuzz/corpus/TARGET), then fuzzes each target for a bounded time:
# the link reader CIRROVEX_FUZZ_SECONDS (default 60), each file reader
# CIRROVEX_FUZZ_FILE_SECONDS (default 30), the program's calls CIRROVEX_FUZZ_HANDLER_SECONDS
# (default 30). Any crash, leak or sanitizer report fails the run.
# New inputs go to build-fuzz/corpus/TARGET; the committed corpora are only read (to keep
# what a longer run found: `build-fuzz/TARGET -merge=1 tests/fuzz/corpus/TARGET
# build-fuzz/corpus/TARGET` adds the inputs that add coverage, and no others).
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build-fuzz
mkdir -p "$out"
targets=(link_reader npy_header nifti_header transfer_text handler_call)

# Every target is built by CMake (tests/fuzz/CMakeLists.txt), with the program's libraries
# compiled with libFuzzer's coverage, ASan and UBSan: each target links the library it
# fuzzes, so no source list is kept here.
CC=clang CXX=clang++ cmake -S . -B "$out/program" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCIRROVEX_WITH_CUDA=OFF -DCIRROVEX_SANITIZE=ON -DCIRROVEX_FUZZ=ON -DCIRROVEX_TESTS=ON >/dev/null
cmake --build "$out/program" -j"$(nproc)" --target "${targets[@]/%/_fuzzer}"
for t in "${targets[@]}"; do cp "$out/program/tests/fuzz/${t}_fuzzer" "$out/"; done

total=0
run() {  # target, seconds, extra libFuzzer options
  local t=$1 seconds=$2
  shift 2
  mkdir -p "$out/corpus/$t"
  echo "== $t: replaying the corpus"
  "$out/${t}_fuzzer" -runs=0 "tests/fuzz/corpus/$t"
  echo "== $t: fuzzing for $seconds s"
  # The target's own stderr (one line per broken link) is muted; crash reports still come
  # through.
  "$out/${t}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -close_fd_mask=2 -artifact_prefix="$out/$t-" "$@" \
    "$out/corpus/$t" "tests/fuzz/corpus/$t" 2>&1 | tee "$out/$t.log"
  local n
  n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log")
  total=$((total + ${n:-0}))
}
run link_reader "${CIRROVEX_FUZZ_SECONDS:-60}" -max_len=65536 -dict=tests/fuzz/wxf.dict
file_seconds=${CIRROVEX_FUZZ_FILE_SECONDS:-30}
run npy_header "$file_seconds" -max_len=4096
run nifti_header "$file_seconds" -max_len=4096
run transfer_text "$file_seconds" -max_len=4096
run handler_call "${CIRROVEX_FUZZ_HANDLER_SECONDS:-30}" -max_len=1024
echo "fuzzing: $total executions over 5 targets, no crash"
