#!/usr/bin/env bash
# Our CPU backend and VTK's CPU ray caster on the same frames, one after the
# other in the same run, with the ratios. Installs VTK (Debian's python3-vtk9)
# and the head MRI (mricron-data) if needed.
#   bash bench/render/run.sh [frames]        256^3 and the head MRI (render_bench)
#   bash bench/render/run.sh sweep [frames]  volumes to 768^3, windows to 1920 x 1080,
#                                            peak memory, a 512^3 volume's first frame
#                                            through the link (minutes; about 3 GB)
#   bash bench/render/run.sh modes [frames] [rounds]  compositing modes on the head MRI
# CIRROVEX_BUILD: build directory (default build); CIRROVEX_PYTHON: the Python
# with the client that drives the link (default .venv/bin/python).
set -euo pipefail
cd "$(dirname "$0")/../.."
entry=default
case "${1:-}" in sweep | modes) entry=$1; shift ;; esac
frames=${1:-}
build=${CIRROVEX_BUILD:-build}

if ! /usr/bin/python3 -c 'import vtk, numpy' 2>/dev/null || ! command -v xvfb-run >/dev/null ||
   [ ! -f /usr/share/mricron/templates/ch2.nii.gz ] || ! ldconfig -p | grep -q libXdamage.so.1; then
  sudo_cmd=""; [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends \
    python3-vtk9 python3-numpy xvfb xauth mricron-data libxdamage1 >/dev/null
fi
missing=""
for p in render_bench frame_bench peak_rss cirrovex-frame cirrovex; do [ -x "$build/$p" ] || missing=1; done
[ -z "$missing" ] || bash scripts/build.sh

# The screen is large enough for VTK's 1920 x 1080 frames.
run() { xvfb-run -a -s "-screen 0 2048x1536x24" /usr/bin/python3 "$@"; }
case $entry in
  default) run bench/render/compare.py "$build/render_bench" ${frames:-7} ;;
  sweep) run bench/render/sweep.py "$build" ${frames:-5} "${CIRROVEX_PYTHON:-$PWD/.venv/bin/python}" ;;
  modes) run bench/render/modes.py "$build" ${frames:-7} ${2:-3} ;;
esac
