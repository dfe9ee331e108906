#!/usr/bin/env bash
# Fails when an object compiled for a wider instruction set defines a symbol that other code can
# pick: anything with external linkage (a weak inline copy, a template instance) outside the
# object's own namespace kern::avx2:: or kern::avx512::. The linker keeps one copy of a weak
# symbol for the whole program, so an AVX-512 copy could run on a processor without AVX-512.
# Run it on objects built without optimisation, where the compiler inlines least. The
# unwinder's reference to the C++ personality routine (DW.ref.__gxx_personality_v0, in
# builds with exceptions' tables such as the sanitizers') is the same data in every
# object and holds no code.
# Usage: check_isa_symbols.sh OBJECT...
set -euo pipefail
status=0
for object in "$@"; do
  # Defined symbols with external linkage: nm prints their type in upper case.
  symbols=$(nm -C --defined-only "$object") || { echo "nm cannot read $object"; exit 1; }
  stray=$(printf '%s\n' "$symbols" | awk '$2 ~ /^[A-Z]$/ { $1 = ""; $2 = ""; print substr($0, 3) }' |
          { grep -Ev '^kern::(avx2|avx512)::|^DW\.ref\.__gxx_personality_v0$' || true; })
  if [ -n "$stray" ]; then
    echo "$object defines symbols other code can pick:"
    echo "$stray" | sed 's/^/  /'
    status=1
  fi
done
[ $# -gt 0 ] || { echo "no objects given"; exit 1; }
[ $status -eq 0 ] && echo "$# per-instruction-set objects define nothing outside their namespace"
exit $status
