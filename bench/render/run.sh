#!/usr/bin/env bash
# Our CPU backend and VTK's CPU ray caster on the same frame, one run after
# the other on the same machine. Installs VTK (Debian's python3-vtk9) if needed.
set -euo pipefail
cd "$(dirname "$0")/../.."
frames=${1:-7}

if ! /usr/bin/python3 -c 'import vtk, numpy' 2>/dev/null; then
  sudo_cmd=""; [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends \
    python3-vtk9 python3-numpy xvfb >/dev/null
fi
[ -x build/render_bench ] || bash scripts/build.sh

build/render_bench "$frames"
xvfb-run -a -s "-screen 0 1024x768x24" /usr/bin/python3 bench/render/vtk_peer.py "$frames"
