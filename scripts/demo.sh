#!/usr/bin/env bash
# Installs everything, builds, and renders a real head MRI (Debian's
# mricron-data) with cirrovex-frame: a view from the front and one from the
# side, written as PNG files under out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh

mri=$(dpkg -L mricron-data | grep '/ch2.nii.gz$' | head -n 1)
mkdir -p out
build/cirrovex-frame --volume "$mri" --background 0,0,0 --density 0.1 \
  --rotation -90,0,0 --out out/head-front.png
build/cirrovex-frame --volume "$mri" --background 0,0,0 --density 0.1 \
  --offset 0.15 --scale 2 --rotation -90,90,0 --out out/head-side.png
build/cirrovex-frame --volume "$mri" --frames 5
echo "Rendered $mri into $PWD/out/head-front.png and $PWD/out/head-side.png"
