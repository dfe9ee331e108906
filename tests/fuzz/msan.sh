#!/usr/bin/env bash
# The program's calls under MemorySanitizer: handler_call_fuzzer's target, built with every object
# of the program instrumented (clang, CIRROVEX_MSAN: no CUDA; no OpenMP, whose runtime is not
# instrumented; std::string instantiated in our objects), replays the committed corpus and any
# further corpus directories given (e.g. build-fuzz/corpus/handler_call after run.sh). Replies go
# out through the link's own writes (serveHeadless, MLEndPacket, pushOutput, write()), and
# MemorySanitizer checks every byte handed to write(): a reply carrying uninitialised bytes
# fails the run, with the origin of those bytes.
#
# Why replay and not the gtest suites or libFuzzer: googletest, libstdc++'s iostreams and
# libFuzzer's runtime are not instrumented, and what they write would be reported as
# uninitialised (libFuzzer's runtime even lends the target its own copies of std::string's
# templates). The replay main uses stdio, which the sanitizer intercepts; zlib and OpenSSL,
# not instrumented either, are not reached (no compressed frames, no authentication).
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build-msan
CC=clang CXX=clang++ cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCIRROVEX_MSAN=ON -DCIRROVEX_TESTS=ON \
  >/dev/null
cmake --build "$out" -j"$(nproc)" --target handler_call_replay
inputs=(tests/fuzz/corpus/handler_call/*)
for dir in "$@"; do inputs+=("$dir"/*); done
echo "== handler_call under MemorySanitizer: replaying ${#inputs[@]} inputs"
MSAN_OPTIONS=halt_on_error=1 "$out/tests/fuzz/handler_call_replay" "${inputs[@]}" 2> \
  >(grep -v '^cirrovex link' >&2)
