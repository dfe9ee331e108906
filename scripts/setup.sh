#!/usr/bin/env bash
# Installs everything Cirrovex needs to build, run its demo and its tests on
# Debian 12, then builds it. Safe to run again: steps that are done are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev
  zlib1g-dev libpng-dev libnifti2-dev libssl-dev
  libomp-dev
  freeglut3-dev libglew-dev libgl1-mesa-dri libglu1-mesa-dev libxext-dev
  xvfb xdotool imagemagick x11-utils libxdamage1
  mricron-data
  clang clang-format libclang-rt-14-dev
  python3 python3-venv python3-pip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Python side: a virtual environment of our own (Debian's python refuses
# system-wide pip installs).
if [ ! -x .venv/bin/python ]; then
  /usr/bin/python3 -m venv .venv
fi
.venv/bin/pip install -q --disable-pip-version-check -r scripts/requirements.txt
# wolframclient is the tests' independent WXF codec (the client has its own);
# its serializers need only NumPy, its other dependencies serve parts of it
# we do not use.
.venv/bin/pip install -q --disable-pip-version-check --no-deps wolframclient==1.4.0
# The Python client, from this checkout (edits take effect without a
# reinstall); it needs NumPy, and nibabel for NIfTI files.
.venv/bin/pip install -q --disable-pip-version-check -e 'client[nifti,dicom,tiff,movie]'
