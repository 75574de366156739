#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build and test TORVA (run as root).
# clang and libclang-rt-14-dev build the fuzz targets (tests/fuzz/run.sh);
# python3-soundfile checks the Python package's float mapping, and with sox and
# ffmpeg makes the WAV files of tests/e2e/samples_only_cases.sh; python3-distributed
# runs examples/archive.py's test; the GStreamer packages build the plugin (gst/)
# and run its tests with GStreamer's own tools.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libxxhash-dev clang-format binutils clang libclang-rt-14-dev
          python3 python3-pytest python3-numpy python3-setuptools python3-wheel python3-venv
          python3-soundfile python3-distributed sox ffmpeg
          libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
          gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
