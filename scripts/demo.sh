#!/usr/bin/env bash
# Installs everything, builds, then drives cirrovex from Python as a user
# would: a real head MRI (Debian's mricron-data), a transfer-function preset,
# a turn around the head and a clipping box. The pictures go to out/. With a
# display the window stays open afterwards for you to turn with the mouse;
# without one the program renders without a window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh

mri=$(dpkg -L mricron-data | grep '/ch2.nii.gz$' | head -n 1)
# With a display the window opens and stays for you afterwards; without one
# the program renders without a window (no X server needed).
demo_args=()
if [ -n "${DISPLAY:-}" ]; then demo_args+=(--keep); fi

export CIRROVEX_PROGRAM="$PWD/build/cirrovex"
.venv/bin/python client/examples/head_demo.py "$mri" --out out "${demo_args[@]}"
echo "The pictures are in $PWD/out/ (head-*.png)."
