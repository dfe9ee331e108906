#!/usr/bin/env bash
# Installs everything, builds, then drives cirrovex from Python as a user
# would: a real head MRI (Debian's mricron-data), a transfer function, and a
# turn around the head. Screenshots of the window go to out/. Without a
# display the demo runs on an X server of its own (Xvfb); with one, the
# window stays open afterwards for you to turn with the mouse.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh

mri=$(dpkg -L mricron-data | grep '/ch2.nii.gz$' | head -n 1)
demo_args=()
source scripts/xvfb.sh
if [ -z "${DISPLAY:-}" ]; then
  start_own_xvfb 70 1024x768x24
  demo_args+=(--headless)
else
  demo_args+=(--keep)
fi

export CIRROVEX_PROGRAM="$PWD/build/cirrovex"
.venv/bin/python client/examples/head_demo.py "$mri" --out out "${demo_args[@]}"
echo "Screenshots of the window are in $PWD/out/ (head-*.png)."
