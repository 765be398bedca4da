#!/usr/bin/env bash
# Checks the program as it is installed and packaged, from a build folder with the tests
# built (bash scripts/test.sh makes one):
#   - a staging install: the program in its own folder, the link to it, the desktop
#     entry, icons, metainfo and man page, and no stand-in converter;
#   - desktop-file-validate and appstreamcli validate --no-net;
#   - cpack: the .tar.gz and the .deb, named with the version, the .deb's dependencies
#     and Suggests, and neither holding any file but the program's (no test or bench);
#   - the .tar.gz unpacked elsewhere, and (as root) the .deb installed with apt-get: each
#     started on Qt's offscreen platform over a copy of the samples, through its bin/qovpcx
#     link, with the stand-in dropped beside the program as a user drops the converter.
#     A probe loaded with LD_PRELOAD (the program takes no options) reports the window,
#     converts the first PCX file and closes the window. The converted file shows that
#     the program found its own folder through the link.
# The .deb is removed again afterwards. Ends with "install checks: N passed, N failed".
#
#   bash scripts/install-check.sh [BUILD]      # BUILD: the build folder (build)
set -uo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
work=$build/install-check
probe=$build/lib/libqovpcx_smoke_probe.so
stand_in=$build/bin/rirerav.exe
caption="QOV <-> PCX converting tool by Tolvane using RIRerav.exe"

passed=0 failed=0 skipped=0
# check NAME COMMAND...: runs one check, and shows its output only when it fails.
check() {
  local name=$1 out
  shift
  if out=$("$@" 2>&1); then
    echo "  ok    $name"
    passed=$((passed + 1))
  else
    echo "  FAIL  $name"
    printf '%s\n' "$out" | sed 's/^/        /'
    failed=$((failed + 1))
  fi
}
skip() {
  echo "  skip  $1"
  skipped=$((skipped + 1))
}
finish() {
  echo "install checks: $passed passed, $failed failed$([ "$skipped" -gt 0 ] && echo ", $skipped skipped")"
  [ "$failed" -eq 0 ]
  exit
}

for need in "$probe" "$stand_in" "$build/samples" "$build/CPackConfig.cmake"; do
  if [ ! -e "$need" ]; then
    echo "install-check: $need is missing: build $build with the tests first" >&2
    failed=1
    finish
  fi
done
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
rm -rf "$work"
mkdir -p "$work"

# listing ROOT: every file and link under ROOT, links with their targets.
listing() {
  (cd "$1" && find . -mindepth 1 ! -type d -printf '%y\t%P\t%l\n' |
    awk -F '\t' '$1 == "l" { print $2 " -> " $3; next } { print $2 }' | LC_ALL=C sort)
}
# expected_listing ID: what an installation holds, under its prefix.
expected_listing() {
  local id=$1
  LC_ALL=C sort <<EOF
bin/qovpcx -> ../libexec/qovpcx/qovpcx
libexec/qovpcx/qovpcx
share/applications/$id.desktop
share/icons/hicolor/128x128/apps/$id.png
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/48x48/apps/$id.png
share/icons/hicolor/scalable/apps/$id.svg
share/man/man1/qovpcx.1.gz
share/metainfo/$id.metainfo.xml
EOF
}
# holds_only_program_files ROOT: ROOT holds the installation and nothing else, so no
# test, benchmark, fuzzer or stand-in converter.
holds_only_program_files() {
  diff -u --label expected --label "$1" <(expected_listing "$id") <(listing "$1")
}

echo "== install checks ($build)"

# -- The staging install.
stage=$work/stage/usr
cmake --install "$build" --prefix "$stage" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; failed=1; finish; }
mapfile -t desktop_files < <(cd "$stage/share/applications" 2>/dev/null && ls -- *.desktop)
id=${desktop_files[0]:-}
id=${id%.desktop}
check "cmake --install places the program, its link, desktop entry, icons, metainfo and man page" \
  holds_only_program_files "$stage"
link_resolves() {
  [ "$(readlink -f "$1/bin/qovpcx")" = "$(readlink -f "$1/libexec/qovpcx/qovpcx")" ] &&
    [ -x "$1/libexec/qovpcx/qovpcx" ] || { echo "$1/bin/qovpcx does not lead to the program"; return 1; }
}
check "bin/qovpcx leads to the program" link_resolves "$stage"
validate_desktop() {
  local out
  out=$(desktop-file-validate "$1" 2>&1) || { echo "$out"; return 1; }
  # Hints pass: the three categories asked for hold two main ones.
  ! printf '%s\n' "$out" | grep -E 'error:|warning:'
}
check "desktop-file-validate $id.desktop" validate_desktop "$stage/share/applications/$id.desktop"
check "appstreamcli validate --no-net $id.metainfo.xml" \
  appstreamcli validate --no-net "$stage/share/metainfo/$id.metainfo.xml"
check "appstreamcli validate-tree --no-net (metainfo, desktop entry and icon together)" \
  appstreamcli validate-tree --no-net "$work/stage"
release_is_version() {
  grep -q "<release version=\"$version\"" "$stage/share/metainfo/$id.metainfo.xml" ||
    { echo "no <release> of version $version"; return 1; }
  zcat "$stage/share/man/man1/qovpcx.1.gz" | grep -q "^\.TH QOVPCX 1 .*\"qovpcx $version\"" ||
    { echo "the man page is not of version $version"; return 1; }
}
check "the metainfo's release and the man page are version $version" release_is_version

# -- The packages.
arch=$(dpkg --print-architecture)
deb=$work/packages/qovpcx_${version}_$arch.deb
tgz=$work/packages/qovpcx-$version-Linux.tar.gz
make_packages() {
  cpack --config "$build/CPackConfig.cmake" -B "$work/packages" -G "TGZ;DEB" || return 1
  ls -l "$deb" "$tgz"
}
check "cpack makes $(basename "$tgz") and $(basename "$deb")" make_packages
deb_fields() {
  local depends
  depends=$(dpkg-deb -f "$deb" Depends) || return 1
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "Version is not $version"; return 1; }
  [ "$(dpkg-deb -f "$deb" Suggests)" = wine ] || { echo "Suggests is not wine"; return 1; }
  # dpkg-shlibdeps found the libraries the program links.
  for lib in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6; do
    [[ ", $depends" == *", $lib "* ]] || { echo "Depends lacks $lib: $depends"; return 1; }
  done
}
check "the .deb is version $version, Suggests wine, Depends on the libraries found by dpkg-shlibdeps" deb_fields
mkdir -p "$work/deb" "$work/tgz"
dpkg-deb -x "$deb" "$work/deb" 2>/dev/null
tar -xzf "$tgz" -C "$work/tgz" 2>/dev/null
unpacked=$work/tgz/qovpcx-$version-Linux
check "the .deb holds the program's files and nothing else (no test or bench file)" \
  holds_only_program_files "$work/deb/usr"
check "the .tar.gz holds the program's files and nothing else (no test or bench file)" \
  holds_only_program_files "$unpacked"

# start_over_samples LINK PROGRAM_DIR: starts the program through LINK over a copy of the
# samples, with the stand-in beside it in PROGRAM_DIR, and checks what the probe saw and
# that the first PCX file was converted.
start_over_samples() {
  local link=$1 folder rc out expected first
  folder=$(mktemp -d "$work/samples.XXXXXX")
  cp "$build"/samples/* "$folder"/
  first=$(cd "$folder" && ls -- *.pcx | LC_ALL=C sort -f | head -n 1)
  [ ! -e "$folder/${first%.pcx}.qov" ] || { echo "${first%.pcx}.qov is already there"; return 1; }
  expected="window: $caption
desktop file name: $id
icon sizes: 48 128 256
FileListQOV: $(cd "$folder" && ls -- *.qov | LC_ALL=C sort -f | paste -sd ' ')
FileListPCX: $(cd "$folder" && ls -- *.pcx | LC_ALL=C sort -f | paste -sd ' ')
convert: $first"
  out=$(cd "$folder" && QT_QPA_PLATFORM=offscreen timeout 60 env LD_PRELOAD="$probe" "$link" 2>"$folder.stderr")
  rc=$?
  if [ $rc -ne 0 ] || [ "$out" != "$expected" ]; then
    echo "exit status $rc; the probe saw:"
    printf '%s\n' "$out"
    echo "expected:"
    printf '%s\n' "$expected"
    echo "the program's errors:"
    cat "$folder.stderr"
    return 1
  fi
  # The stand-in runs detached: give it a moment to copy.
  for _ in $(seq 100); do
    cmp -s "$folder/$first" "$folder/${first%.pcx}.qov" && return 0
    sleep 0.1
  done
  echo "the stand-in beside the program did not convert $first: the program looked elsewhere"
  return 1
}

cp "$stand_in" "$unpacked/libexec/qovpcx/"
check "the unpacked .tar.gz shows its window over the samples through bin/qovpcx, converts and quits" \
  start_over_samples "$unpacked/bin/qovpcx"

# -- The .deb on this machine.
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
  skip "apt-get install of the .deb (needs root)"
  skip "the installed program's start (needs root)"
  finish
fi
program_dir=/usr/libexec/qovpcx
remove_package() {
  rm -f "$program_dir/rirerav.exe"
  dpkg-query -W qovpcx >/dev/null 2>&1 && dpkg --purge qovpcx >/dev/null
  return 0
}
trap remove_package EXIT
install_package() {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall -o DPkg::Lock::Timeout=600 \
    "$deb" || return 1
  [ "$(dpkg-query -W -f='${Version}' qovpcx)" = "$version" ] || return 1
  [ -x "$program_dir/qovpcx" ] && [ -L /usr/bin/qovpcx ]
}
check "apt-get install $(basename "$deb")" install_package
if [ -x "$program_dir/qovpcx" ]; then
  cp "$stand_in" "$program_dir/"
  check "the installed program shows its window over the samples through /usr/bin/qovpcx, converts and quits" \
    start_over_samples /usr/bin/qovpcx
else
  skip "the installed program's start (not installed)"
fi
remove_package
finish
