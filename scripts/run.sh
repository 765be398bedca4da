#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it in build/samples/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/deps.sh build app
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOVPCX_SANITIZE=OFF -DQOVPCX_WITH_APP=ON -DBUILD_TESTING=OFF -DQOVPCX_WITH_BENCH=OFF >/dev/null
cmake --build build -j "$jobs"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to show the window on. Run this from a desktop session," >&2
  echo "or with a virtual one: apt-get install xvfb && xvfb-run bash scripts/run.sh" >&2
  exit 1
fi
cd build/samples
exec ../bin/qovpcx
