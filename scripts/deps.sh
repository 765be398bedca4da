#!/usr/bin/env bash
# Installs the Debian packages that the named parts of the project need, when they
# are missing. Parts: build, app, test, wine, windows, qt-windows, windows-walk, fuzz,
# package, screenshot, bench, orca.
# Without root (or without apt-get) it names what to install and fails.
set -euo pipefail

packages_for() {
  case "$1" in
    build) echo "g++ cmake make pkg-config" ;;
    # rsvg-convert draws the icon's PNG sizes.
    app) echo "qt6-base-dev fonts-dejavu-core librsvg2-bin" ;;
    # netpbm: the 4-bit pictures are checked against ppmtopcx and pcxtoppm. The
    # accessibility test reads the window through AT-SPI on a virtual X server and types
    # into it with xdotool.
    test) echo "libgtest-dev libbenchmark-dev netpbm xvfb dbus-daemon at-spi2-core python3-pyatspi xdotool" ;;
    # The road of a Windows converter: Wine (64-bit) and mingw-w64 for the stand-in built
    # as a Windows program.
    wine) echo "wine wine64 g++-mingw-w64-x86-64-win32 mingw-w64-x86-64-dev" ;;
    # The core built for Windows (cmake/mingw-w64-x86_64.cmake) and tested through Wine:
    # mingw-w64 of the posix thread model, whose std::mutex GoogleTest needs, and
    # GoogleTest's sources, built by it.
    windows) echo "g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev googletest wine wine64" ;;
    # Qt for Windows built from Debian's qt6-base source (scripts/qt-windows.sh): the
    # package tools fetch it, ninja builds it with mingw-w64 and the host tools of
    # Debian's Qt; libwine-dev has the tablet headers that Debian's source leaves out.
    qt-windows) echo "dpkg-dev ninja-build cmake libwine-dev g++-mingw-w64-x86-64-posix
      mingw-w64-x86-64-dev qt6-base-dev qt6-base-dev-tools wine wine64" ;;
    # The walk of the Windows window under Wine on a virtual X server with a window manager.
    windows-walk) echo "xvfb openbox xdotool imagemagick wine wine64" ;;
    # clang's own runtimes (libFuzzer, the sanitizers), of whichever release clang is.
    fuzz) echo "clang libclang-rt-dev" ;;
    # cpack's .deb (dpkg-shlibdeps, which needs file) and the checks of the installation,
    # lintian among them.
    package) echo "dpkg-dev file desktop-file-utils appstream lintian" ;;
    screenshot) echo "xvfb xauth xdotool imagemagick" ;;
    # The walk of the window with a real screen reader (scripts/orca-walk.sh).
    orca) echo "orca speech-dispatcher espeak-ng xvfb openbox xdotool imagemagick dbus-daemon at-spi2-core" ;;
    # Qt 5 with KImageFormats is the peer that KDE's and other Qt image viewers are.
    bench) echo "imagemagick netpbm python3 python3-pil libsdl2-image-dev libbenchmark-dev
      qtbase5-dev kimageformat-plugins xvfb libx11-6" ;;
    *) echo "deps.sh: unknown part '$1'" >&2; exit 2 ;;
  esac
}

missing=()
for part in "$@"; do
  for pkg in $(packages_for "$part"); do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
done
[ ${#missing[@]} -eq 0 ] && exit 0

# De-duplicate while keeping the order.
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them first, for instance:  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
