#!/usr/bin/env bash
# The Windows program walked as a user would, under Wine on a virtual X server with a
# window manager, driven by xdotool and photographed with ImageMagick's import:
#   tests/app/windows_walk.sh WINDOWS_BIN LINUX_BIN OUT
# WINDOWS_BIN holds qovpcx.exe with its DLLs and the Windows stand-in rirerav.exe;
# LINUX_BIN the Linux pcxsamples, which writes a picture of each kind. In a fresh Wine
# prefix it lists a folder, shows each PCX picture, converts to QOV and back (answering
# the overwrite question), deletes a PCX file (answering both boxes) and closes the
# window. Each step is checked on the files and photographed into OUT/*.png. Exits 77
# when a tool is missing.
set -uo pipefail
windows_bin=$(cd "$1" && pwd)
linux_bin=$(cd "$2" && pwd)
out=$3
for tool in wine Xvfb openbox xdotool import; do
  command -v "$tool" >/dev/null || { echo "windows_walk: $tool is missing"; exit 77; }
done
rm -rf "$out"
mkdir -p "$out/pictures"
out=$(cd "$out" && pwd)
pictures=$out/pictures
"$linux_bin/pcxsamples" "$pictures" >/dev/null
export WINEPREFIX=$out/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

failures=0
check() { # check TEXT COMMAND...: a step's result
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
# wait_for SECONDS COMMAND...: true once the command is.
wait_for() {
  local end=$((SECONDS + $1))
  until "${@:2}"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.3
  done
}

display=:$((70 + RANDOM % 200))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
trap 'wineserver -k 2>/dev/null; kill $openbox $xvfb 2>/dev/null' EXIT
wait_for 10 xdotool getmouselocation >/dev/null 2>&1
openbox >/dev/null 2>&1 &
openbox=$!
echo "== preparing a Wine prefix"
wineboot -i >/dev/null 2>&1

echo "== starting qovpcx.exe in $pictures"
(cd "$pictures" && exec wine "$windows_bin/qovpcx.exe" >"$out/program.log" 2>&1) &
title='QOV <-> PCX converting tool by Tolvane using RIRerav.exe'
window() { xdotool search --name "^$1\$" 2>/dev/null | head -n 1; }
windows_named() { xdotool search --name "^$1\$" 2>/dev/null | wc -l; }
has_window() { [ -n "$(window "$1")" ]; }
no_window() { [ -z "$(window "$1")" ]; }
wait_for 90 has_window "$title" || { echo "FAILED: the window never appeared"; exit 1; }
sleep 2 # its first paint
id=$(window "$title")
xdotool windowactivate --sync "$id" 2>/dev/null
shot() { sleep 0.7; import -window root "$out/$1.png"; }
click() { xdotool mousemove --window "$id" "$1" "$2" click 1; sleep 0.4; }
# answer CAPTION KEY: the box with that caption gets the focus and the key.
answer() {
  local box
  wait_for 20 has_window "$1" || return 1
  box=$(window "$1")
  shot "box-$2-${1// /-}"
  xdotool windowfocus --sync "$box" && xdotool key "$2"
  wait_for 10 no_window "$1"
}
# The lists' rows, from the window's layout: the first row's middle, one row further
# each 13 pixels.
pcx_row() { click 440 $((24 + 8 + 13 * $1)); }
qov_row() { click 176 $((24 + 8 + 13 * $1)); }

shot 01-listed
mapfile -t pcx < <(cd "$pictures" && ls *.pcx | sort -f)
for i in "${!pcx[@]}"; do
  pcx_row "$i"
  click 600 140 # Show
  shot "02-shown-${pcx[$i]%.pcx}"
  # A box instead of the picture would bear the program's title too.
  check "no box instead of ${pcx[$i]}" test "$(windows_named "$title")" -eq 1
done

echo "== Convert To QOV"
rm -f "$pictures/mono.qov"
pcx_row 0 # mono.pcx
click 600 44
check "mono.qov made" wait_for 30 test -s "$pictures/mono.qov"
check "mono.qov is mono.pcx's copy" cmp -s "$pictures/mono.pcx" "$pictures/mono.qov"
shot 03-converted-to-qov

echo "== Convert To PCX, over the file that is there"
qov_row 0 # mono.qov
printf 'changed' >>"$pictures/mono.qov"
click 330 44
check "the overwrite question answered Yes" answer "PCX file exists" Return
check "mono.pcx replaced by the conversion" wait_for 30 cmp -s "$pictures/mono.pcx" "$pictures/mono.qov"
shot 04-converted-to-pcx

echo "== Delete"
pcx_row 1 # packed16.pcx
click 600 84
check "the delete question answered Yes" answer "Confirm delete" Return
check "the deletion told" answer "File deleted" Return
check "packed16.pcx deleted" test ! -e "$pictures/packed16.pcx"
shot 05-deleted

echo "== closing"
xdotool windowactivate --sync "$id" 2>/dev/null && xdotool key alt+F4
check "the program ended" wait_for 20 no_window "$title"
check "no staging folder left" test -z "$(ls -A "$pictures" | grep '^\.qovpcx-')"
echo "windows_walk: $failures failed; screenshots in $out"
[ "$failures" -eq 0 ]
