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
#     converts the first PCX file and closes the window. The converted file, there when
#     the program has ended, shows that the program found its own folder through the link
#     and waited for the converter. Without a converter, the box must say where the
#     program looks for it; with a slow one, the program must stay until it has ended;
#   - the .deb's program hardened (PIE, read-only relocations bound at start, stack
#     protector, fortified functions, no .comment), its Debian changelog of this version,
#     and lintian finding nothing but the tags that wait for the owner's choices.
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
# holds_only_program_files ROOT [FILE...]: ROOT holds the installation (and the FILEs)
# and nothing else, so no test, benchmark, fuzzer or stand-in converter.
holds_only_program_files() {
  local root=$1
  shift
  diff -u --label expected --label "$root" \
    <({ expected_listing "$id"; [ $# -eq 0 ] || printf '%s\n' "$@"; } | LC_ALL=C sort) \
    <(listing "$root")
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
  # Not even a hint.
  [ -z "$out" ] || { echo "$out"; return 1; }
}
check "desktop-file-validate $id.desktop: no error, warning or hint" validate_desktop \
  "$stage/share/applications/$id.desktop"
# On X11, Qt names the window's class after the program's file; docks match it with this.
wm_class_is_program() {
  grep -qx 'StartupWMClass=qovpcx' "$stage/share/applications/$id.desktop" ||
    { echo "no StartupWMClass=qovpcx"; return 1; }
  [ -x "$stage/libexec/qovpcx/qovpcx" ] || { echo "the program is not named qovpcx"; return 1; }
}
check "the desktop entry's StartupWMClass is the program's window class (qovpcx)" wm_class_is_program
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
check "the .deb holds the program's files, its changelog and nothing else (no test or bench file)" \
  holds_only_program_files "$work/deb/usr" share/doc/qovpcx/changelog.gz
check "the .tar.gz holds the program's files and nothing else (no test or bench file)" \
  holds_only_program_files "$unpacked"

hardened() {
  local program=$1 out
  out=$(readelf -W -h -l -d -S --dyn-syms "$program") || return 1
  grep -q 'Type: *DYN' <<<"$out" || { echo "not position independent (PIE)"; return 1; }
  grep -q GNU_RELRO <<<"$out" || { echo "no read-only relocations (relro)"; return 1; }
  grep -Eq 'FLAGS.*BIND_NOW|FLAGS_1.*NOW' <<<"$out" || { echo "not bound at start (now)"; return 1; }
  grep -q '__stack_chk_fail' <<<"$out" || { echo "no stack protector"; return 1; }
  grep -Eq '__[a-z]+_chk' <<<"$out" || { echo "no fortified function"; return 1; }
  ! grep -q ' \.comment ' <<<"$out" || { echo "it has a .comment section"; return 1; }
}
check "the .deb's program is hardened: PIE, relro, now, stack protector, fortified, no .comment" \
  hardened "$work/deb/usr/libexec/qovpcx/qovpcx"
changelog_of_version() {
  local changelog=$work/deb/usr/share/doc/qovpcx/changelog.gz
  # gzip -n: no name or time in the header (bytes 4 to 7 are the time).
  [ "$(od -An -tx1 -j3 -N5 "$changelog" | tr -d ' ')" = 0000000000 ] ||
    { echo "compressed with a name or a time: not gzip -n"; return 1; }
  zcat "$changelog" >"$work/changelog"
  [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
    { echo "the changelog's version is not $version"; cat "$work/changelog"; return 1; }
}
check "the .deb's Debian changelog is of version $version, gzip -9n" changelog_of_version
# Tags that wait for the owner: the maintainer's address (the package's contact) and the
# licence (the copyright file). Until the contact has an address, the changelog's trailer,
# which names it, has none either.
owner_tags="malformed-contact no-copyright-file"
if [[ "$(dpkg-deb -f "$deb" Maintainer 2>/dev/null)" != *"<"*"@"*">"* ]]; then
  owner_tags+=" bogus-mail-host-in-debian-changelog"
fi
lintian_clean() {
  local out tags other
  # Every tag, informational and pedantic ones too.
  out=$(lintian -I -E --pedantic --tag-display-limit 0 "$deb" 2>&1)
  tags=$(sed -n 's/^[EWIPX]: [^ ]* [^:]*: \([^ ]*\).*/\1/p; s/^[EWIPX]: [^ ]*: \([^ ]*\).*/\1/p' <<<"$out" | sort -u)
  other=$(grep -vxF -f <(tr ' ' '\n' <<<"$owner_tags") <<<"$tags")
  [ -z "$other" ] || { printf '%s\n' "$out"; return 1; }
}
if command -v lintian >/dev/null; then
  check "lintian -I -E --pedantic finds no tag but those waiting for the owner ($owner_tags)" \
    lintian_clean
else
  failed=$((failed + 1))
  echo "  FAIL  lintian is missing (Debian: lintian; scripts/deps.sh package installs it)"
fi

# start_over_samples LINK [BOX]: starts the program through LINK over a copy of the
# samples, with whatever converter lies beside it, and checks what the probe saw. The
# program converts the first PCX file and closes its window at once; it ends only once
# the conversion is in place, so the converted file must be there when it has ended. With
# BOX, the probe must have seen that box instead and nothing is converted. Either way no
# staging folder is left.
start_over_samples() {
  local link=$1 box=${2:-} folder rc out expected first
  folder=$(mktemp -d "$work/samples.XXXXXX")
  cp "$build"/samples/* "$folder"/
  first=$(cd "$folder" && ls -- *.pcx | LC_ALL=C sort -f | head -n 1)
  [ ! -e "$folder/${first%.pcx}.qov" ] || { echo "${first%.pcx}.qov is already there"; return 1; }
  expected="window: $caption
desktop file name: $id
icon sizes: 48 128 256
FileListQOV: $(cd "$folder" && ls -- *.qov | LC_ALL=C sort -f | paste -sd ' ')
FileListPCX: $(cd "$folder" && ls -- *.pcx | LC_ALL=C sort -f | paste -sd ' ')
convert: $first${box:+
box: $box}"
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
  if [ -n "$(find "$folder" -maxdepth 1 -name '.qovpcx-*')" ]; then
    echo "a staging folder was left: $(find "$folder" -maxdepth 1 -name '.qovpcx-*')"
    return 1
  fi
  if [ -n "$box" ]; then
    [ ! -e "$folder/${first%.pcx}.qov" ] || { echo "${first%.pcx}.qov was made"; return 1; }
    return 0
  fi
  cmp -s "$folder/$first" "$folder/${first%.pcx}.qov" && return 0
  echo "$first was not converted by the time the program ended: it looked for the converter"
  echo "elsewhere, or ended before the converter did. The program's errors:"
  cat "$folder.stderr"
  return 1
}

# slow_converter DIR: a converter in DIR that takes two seconds before the stand-in's copy.
slow_converter() {
  cp "$stand_in" "$1/rirerav-stand-in.exe"
  printf '#!/bin/sh\nsleep 2\nexec "$(dirname "$0")/rirerav-stand-in.exe" "$@"\n' >"$1/rirerav.exe"
  chmod 755 "$1/rirerav.exe"
}
# closing_waits_for_the_converter LINK DIR: the window closes at once, the program stays
# until the slow converter in DIR has ended and its result is in place.
closing_waits_for_the_converter() {
  local started=$SECONDS
  slow_converter "$2"
  start_over_samples "$1" || return 1
  [ $((SECONDS - started)) -ge 2 ] || { echo "the program ended before the converter did"; return 1; }
}

check "the unpacked .tar.gz without a converter says where it looks for one, in a box" \
  start_over_samples "$unpacked/bin/qovpcx" \
  "The converter $unpacked/libexec/qovpcx/rirerav.exe cannot be started: it does not exist."
check "the unpacked .tar.gz, its window closed while a converter runs, ends once the result is in place" \
  closing_waits_for_the_converter "$unpacked/bin/qovpcx" "$unpacked/libexec/qovpcx"
rm -f "$unpacked/libexec/qovpcx/rirerav-stand-in.exe"
cp "$stand_in" "$unpacked/libexec/qovpcx/rirerav.exe"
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
  rmdir "$program_dir" 2>/dev/null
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
  check "the installed program without a converter says where it looks for one, in a box" \
    start_over_samples /usr/bin/qovpcx \
    "The converter $program_dir/rirerav.exe cannot be started: it does not exist."
  cp "$stand_in" "$program_dir/"
  check "the installed program shows its window over the samples through /usr/bin/qovpcx, converts and quits" \
    start_over_samples /usr/bin/qovpcx
else
  skip "the installed program's start (not installed)"
fi
# The converter is the user's: dpkg leaves it, and the folder it is in.
remove_keeps_converter() {
  cp "$stand_in" "$program_dir/"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout=600 qovpcx \
    >/dev/null 2>&1 || { echo "apt-get remove failed"; return 1; }
  [ ! -e "$program_dir/qovpcx" ] || { echo "the program is still there"; return 1; }
  cmp -s "$stand_in" "$program_dir/rirerav.exe" || { echo "the converter is gone"; return 1; }
}
if dpkg-query -W qovpcx >/dev/null 2>&1; then
  check "apt-get remove leaves the converter the user put in $program_dir" remove_keeps_converter
fi
remove_package
finish
