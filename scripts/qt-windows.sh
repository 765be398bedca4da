#!/usr/bin/env bash
# Builds Qt 6 for 64-bit Windows from Debian's own qt6-base source, of the version the
# installed Qt 6 has, with Debian's mingw-w64 and the host tools (moc, uic, rcc) of
# Debian's Qt. Only what the program and its tests need is built: Core, Gui, Widgets,
# Test, the "windows" platform plugin and the "offscreen" one for the tests,
# accessibility. The result goes into a cache outside the tree, keyed by version and
# configuration, so that it is built once per machine; later runs only print its path.
#   scripts/qt-windows.sh            builds if needed; the last line is the install folder
# About 30 minutes on an idle 2-core machine the first time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${QOVPCX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qovpcx}
jobs=$(nproc 2>/dev/null || echo 2)

bash "$here/scripts/deps.sh" qt-windows >&2

version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
# What changes the build is part of its key: the options, the header below, the
# toolchain and the project's patches of the source (cmake/qt-windows/, each explained
# at its top).
options=(
  -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=Release
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_sql=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
  -DFEATURE_testlib=ON -DFEATURE_widgets=ON -DFEATURE_accessibility=ON
  # The offscreen plugin draws text with FreeType: Qt's own copy.
  -DFEATURE_freetype=ON -DINPUT_freetype=qt
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
)
# Debian's repack of the source leaves out the tablet headers of the windows plugin;
# Wine's (LGPL, package libwine-dev) declare the same interface, with macros of Wine's
# own that mingw-w64 lacks, and without the calling convention macro of the original.
shim_header='/* Wine'"'"'s tablet header, with the macros it takes from Wine'"'"'s own headers. */
#ifndef DECL_WINELIB_TYPE_AW
#ifdef UNICODE
#define WINELIB_NAME_AW(name) name##W
#else
#define WINELIB_NAME_AW(name) name##A
#endif
#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif
#ifndef API
#define API WINAPI
#endif
#include "wine-wintab.h"'
key=$( { printf '%s\n' "${options[@]}" "$shim_header"
         cat "$here/cmake/mingw-w64-x86_64.cmake" "$here/cmake/qt-windows/"*.patch; } |
  sha256sum | cut -c1-10)
install=$cache/qt-windows/$version-$key
if [ -f "$install/.complete" ]; then
  echo "$install"
  exit 0
fi

# A build cut short (a stopped machine, a failed step) goes on where it stopped.
work=$cache/qt-windows-work/$version-$key
mkdir -p "$work"
start=$(date +%s)
say() { echo "qt-windows: $* ($(( $(date +%s) - start )) s)" >&2; }
if [ -f "$work/build/build.ninja" ]; then
  say "going on with the build in $work"
  cd "$work"
else

say "fetching Debian's qt6-base $version source"
cd "$work"
# The package tools fetch sources only from deb-src lines; Debian's images have none.
if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/ &&
    [ "$(id -u)" -eq 0 ]; then
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
    "Suites: $codename $codename-updates" "Components: main" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" \
    >/etc/apt/sources.list.d/qovpcx-src.sources
  apt-get update -qq
fi
if ! apt-get source --download-only "qt6-base=$version" >source.log 2>&1; then
  cat source.log >&2
  echo "qt-windows: the source of qt6-base $version cannot be fetched; a deb-src line" \
    "for Debian's archive is needed (this script adds one when run as root)." >&2
  exit 1
fi
dpkg-source -x --skip-patches qt6-base_*.dsc src >unpack.log 2>&1
# Debian's security fixes; its packaging patches concern its own Linux build.
for patch in $(grep -E '^cve-' src/debian/patches/series); do
  patch -d src -p1 -s <"src/debian/patches/$patch"
done

for patch in "$here/cmake/qt-windows/"*.patch; do
  patch -d src -p1 -s <"$patch"
done
mkdir -p shim
cp /usr/include/wine/wine/windows/wintab.h shim/wine-wintab.h
cp /usr/include/wine/wine/windows/pktdef.h shim/
printf '%s\n' "$shim_header" >shim/wintab.h

say "configuring for x86_64-w64-mingw32"
if ! cmake -G Ninja -S src -B build \
    --toolchain "$here/cmake/mingw-w64-x86_64.cmake" -DQOVPCX_STATIC_RUNTIME=OFF \
    -DCMAKE_CXX_FLAGS="-I$work/shim" -DCMAKE_C_FLAGS="-I$work/shim" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$install" "${options[@]}" >configure.log 2>&1; then
  tail -n 60 configure.log >&2
  rm -rf build
  exit 1
fi
fi

say "building (about 900 steps; a line every 5%)"
# ninja's status line is "[done/total]"; every 5% of it is shown.
next=0
while IFS= read -r line; do
  printf '%s\n' "$line" >>build.log
  if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
    percent=$((100 * BASH_REMATCH[1] / BASH_REMATCH[2]))
    if [ "$percent" -ge "$next" ]; then
      say "$percent% (${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} steps)"
      next=$((percent + 5))
    fi
  fi
done < <(NINJA_STATUS='[%f/%t] ' ninja -C build -j "$jobs" 2>&1; echo "ninja ended: $?")
if ! grep -q '^ninja ended: 0$' build.log; then
  grep -A 30 '^FAILED:' build.log | head -n 80 >&2 || tail -n 60 build.log >&2
  echo "qt-windows: the build failed; its log is $work/build.log" >&2
  exit 1
fi
say "installing into $install"
cmake --install build >install.log 2>&1
touch "$install/.complete"
say "done: $(du -sh "$install" | cut -f1) installed"
cd /
rm -rf "$work"
echo "$install"
