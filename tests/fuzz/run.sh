#!/usr/bin/env bash
# Builds the link reader fuzzer with clang (libFuzzer, ASan, UBSan) in build-fuzz/, replays the
# committed corpus, then fuzzes for a bounded time (CIRROVEX_FUZZ_SECONDS, default 60). Any
# crash, leak or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build-fuzz
mkdir -p "$out/corpus"
srcs=()
for f in platform/mathlink/*.cpp; do
  [ "$(basename "$f")" = linkecho.cpp ] || srcs+=("$f")
done
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Iplatform/mathlink "${srcs[@]}" tests/fuzz/link_reader_fuzzer.cpp -lz -o "$out/link_reader_fuzzer"

echo "== replaying the corpus"
"$out/link_reader_fuzzer" -runs=0 tests/fuzz/corpus

echo "== fuzzing for ${CIRROVEX_FUZZ_SECONDS:-60} s"
# New inputs go to build-fuzz/corpus; the committed corpus is only read. The target's own
# stderr (one line per broken link) is muted; crash reports still come through.
"$out/link_reader_fuzzer" -max_total_time="${CIRROVEX_FUZZ_SECONDS:-60}" -max_len=65536 \
  -timeout=10 -rss_limit_mb=2048 -dict=tests/fuzz/wxf.dict -print_final_stats=1 -close_fd_mask=2 \
  -artifact_prefix="$out/" "$out/corpus" tests/fuzz/corpus
