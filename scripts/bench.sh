#!/usr/bin/env bash
# Benchmarks LoadPCX against established PCX decoders (SDL2_image, Pillow, netpbm's
# pcxtoppm, Qt 5's QImageReader with KImageFormats) on pictures written by real
# encoders, then the byte source's block sizes, the window's costs and its start, and
# prints them as Markdown tables that go into the README as they are.
#
#   bash scripts/bench.sh [RUNS]      # RUNS: timings per figure, median taken (5)
#
# The pictures are generated on demand into bench/out/ (git-ignored) and kept for
# the next run; delete the folder to make them afresh.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
jobs=$(nproc 2>/dev/null || echo 2)
out=bench/out
# The system's Python is the one that has python3-pil.
py=/usr/bin/python3

bash scripts/deps.sh build app bench

echo "== build (Release, build-bench)"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQOVPCX_WITH_APP=ON -DQOVPCX_WITH_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j "$jobs" --target pcx_bench pcx_peak pcxdecode sdl_decode \
  app_bench qovpcx qt_floor >/dev/null
# Qt 5 is a peer, built on its own so that it never meets the program's Qt 6.
g++ -O2 -std=c++17 -fPIC bench/qt5_decode.cpp -o build-bench/bin/qt5_decode \
  $(pkg-config --cflags --libs Qt5Gui)

mkdir -p "$out"

# header FILE: "bits planes" from bytes 3 and 65 of the header.
header() { od -An -tu1 -j3 -N1 "$1" | tr -d ' \n'; echo -n ' '; od -An -tu1 -j65 -N1 "$1" | tr -d ' \n'; }

# make_picture NAME KIND SOURCE LOOK: encodes SOURCE as KIND with an encoder that
# writes that kind faithfully, and checks the header it wrote. ImageMagick makes the
# sources: plasma for photo-like pictures, a few solid shapes for flat ones.
make_picture() {
  local name=$1 kind=$2 src=$3 look=$4 file=$out/$1.pcx want
  [ -s "$file" ] && return 0
  case $kind in
    mono) # Pillow writes mode 1 as 1 bit, 1 plane
      $py bench/encode.py mono "$look" "$src" "$file.tmp.pcx"
      want="1 1" ;;
    c16) # ppmtopcx writes up to 16 colours as 1 bit in 4 planes (ImageMagick would
      # write 8 bits); Pillow picks the colours
      $py bench/encode.py c16 "$look" "$src" "$file.tmp.ppm"
      ppmtopcx -planes 4 "$file.tmp.ppm" >"$file.tmp.pcx" 2>/dev/null
      rm -f "$file.tmp.ppm"
      want="1 4" ;;
    c256) # Pillow writes mode P as 8 bits, 1 plane, with the trailer (ImageMagick's
      # resource limits stop it from quantizing 8000 x 8000 pictures)
      $py bench/encode.py c256 "$look" "$src" "$file.tmp.pcx"
      want="8 1" ;;
    rgb) # ppmtopcx -24bit: 8 bits in 3 planes
      ppmtopcx -24bit "$src" >"$file.tmp.pcx" 2>/dev/null
      want="8 3" ;;
  esac
  local got
  got=$(header "$file.tmp.pcx")
  if [ "$got" != "$want" ]; then
    echo "bench: $name: the encoder wrote bits/planes $got, not $want" >&2
    exit 1
  fi
  mv "$file.tmp.pcx" "$file"
}

echo "== pictures ($out)"
# make_set SIZE KIND...: the photo-like and flat pictures of each KIND at SIZE.
make_set() {
  local size=$1 w=${1%x*} h=${1#*x} kind look need=0
  shift
  local photo=$out/src-photo-$size.ppm flat=$out/src-flat-$size.ppm
  for kind in "$@"; do
    for look in photo flat; do [ -s "$out/$kind-$size-$look.pcx" ] || need=1; done
  done
  if [ $need = 1 ]; then
    [ -s "$photo" ] || convert -size "$size" -seed 7 plasma:fractal -depth 8 "$photo"
    [ -s "$flat" ] || convert -size "$size" xc:'#f0f0e8' \
      -fill '#c03020' -draw "rectangle $((w / 10)),$((h / 10)) $((w / 2)),$((h / 2))" \
      -fill '#2040a0' -draw "circle $((w * 2 / 3)),$((h * 2 / 3)) $((w * 2 / 3 + h / 5)),$((h * 2 / 3))" \
      -fill '#30a040' -draw "polygon $((w / 5)),$((h * 9 / 10)) $((w / 2)),$((h * 6 / 10)) $((w * 9 / 10)),$((h * 9 / 10))" \
      -fill '#202020' -draw "rectangle $((w * 6 / 10)),$((h / 20)) $((w * 9 / 10)),$((h / 5))" \
      -depth 8 "$flat"
  fi
  for kind in "$@"; do
    make_picture "$kind-$size-photo" "$kind" "$photo" photo
    make_picture "$kind-$size-flat" "$kind" "$flat" flat
  done
  rm -f "$photo" "$flat"
}
make_set 4000x3000 mono c16 c256 rgb
# About 1 MP: the size of most PCX pictures people have.
make_set 1152x864 mono c16 c256 rgb
make_set 8000x8000 mono c16 c256 rgb
# A 24-megapixel camera's picture, the size the window's figures are taken on.
make_set 6000x4000 rgb
# The smallest picture pcxtoppm can decode: its time is the process start-up.
[ -s "$out/tiny.pcx" ] || convert -size 1x1 xc:gray ppm:- | ppmtopcx -24bit >"$out/tiny.pcx" 2>/dev/null

echo "== loading (median of $runs)"
echo
$py bench/compare.py --bin build-bench/bin --out "$out" --runs "$runs" \
  --qt5 build-bench/bin/qt5_decode

echo
echo "== the byte source's block (pcx_bench --blocks: from the page cache and from the disk, 9 rounds)"
echo
(cd "$out" && ../../build-bench/bin/pcx_bench --blocks=9 c256-4000x3000-photo.pcx \
  rgb-4000x3000-photo.pcx rgb-4000x3000-flat.pcx mono-4000x3000-photo.pcx)

echo
echo "== window (app_bench, Qt offscreen, median of $runs)"
echo
QT_QPA_PLATFORM=offscreen build-bench/bin/app_bench "$out/rgb-6000x4000-photo.pcx" \
  "$out/c256-8000x8000-photo.pcx" device:8000x8000 --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
  $py bench/window.py

echo
echo "== the window's start (window_map.py: mapped on Xvfb, in turns with a Qt program of a few lines)"
echo
$py bench/window_map.py --program build-bench/bin/qovpcx --floor build-bench/bin/qt_floor --rounds 9
