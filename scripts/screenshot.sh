#!/usr/bin/env bash
# Takes docs/screenshot.png: the window over build/samples/ with the true-colour sample shown,
# on a virtual display. Needs a build (bash scripts/run.sh makes one); the build folder
# may be given as the first argument.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bash scripts/deps.sh screenshot
command -v xdotool >/dev/null || { echo "screenshot.sh needs xdotool: apt-get install xdotool" >&2; exit 1; }
[ -x "$build/bin/qovpcx" ] && [ -d "$build/samples" ] || { echo "No program or no samples in $build: build first" >&2; exit 1; }

export QOVPCX_BUILD=$PWD/$build QOVPCX_DOCS=$PWD/docs
xvfb-run -a -s "-screen 0 900x600x24" bash -c '
  set -euo pipefail
  cd "$QOVPCX_BUILD/samples"
  "$QOVPCX_BUILD/bin/qovpcx" & pid=$!
  trap "kill $pid" EXIT
  win=$(xdotool search --sync --onlyvisible --name "QOV <-> PCX")
  sleep 1
  click() { xdotool mousemove --window "$win" "$1" "$2" click 1; sleep 0.5; }
  click 450 $((26 + 13 * 3 + 6))   # truecolour.pcx, the fourth PCX entry
  click 613 140                      # Show
  import -window "$win" "$QOVPCX_DOCS/screenshot.png"
'
echo "docs/screenshot.png written"
