#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build and test TORVA (run as root).
# clang and libclang-rt-14-dev build the fuzz targets (tests/fuzz/run.sh);
# python3-soundfile checks the Python package's float mapping; with sox and
# ffmpeg it makes the WAV files of tests/e2e/samples_only_cases.sh.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libxxhash-dev clang-format binutils clang libclang-rt-14-dev
          python3 python3-pytest python3-numpy python3-setuptools python3-wheel python3-venv
          python3-soundfile sox ffmpeg)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
