#!/usr/bin/env bash
# Our CPU backend and VTK's CPU ray caster on the same frames, one after the
# other in the same run, with the ratios. Installs VTK (Debian's python3-vtk9)
# and the head MRI (mricron-data) if needed.
#   bash bench/render/run.sh [frames]      (CIRROVEX_BUILD: build directory, default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
frames=${1:-7}
build=${CIRROVEX_BUILD:-build}

if ! /usr/bin/python3 -c 'import vtk, numpy' 2>/dev/null || ! command -v xvfb-run >/dev/null ||
   [ ! -f /usr/share/mricron/templates/ch2.nii.gz ]; then
  sudo_cmd=""; [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends \
    python3-vtk9 python3-numpy xvfb xauth mricron-data >/dev/null
fi
[ -x "$build/render_bench" ] || bash scripts/build.sh

xvfb-run -a -s "-screen 0 1024x768x24" \
  /usr/bin/python3 bench/render/compare.py "$build/render_bench" "$frames"
