#!/usr/bin/env bash
# Walks the whole window with the Orca screen reader, as a blind user would, and prints
# what Orca spoke, in order, between the steps of the walk: the program and Orca in one
# D-Bus session with the AT-SPI bus on a virtual X server (Xvfb, openbox), speech through
# speech-dispatcher and espeak-ng into a null sound device, keys typed with xdotool.
# Orca's full log and screenshots stay in the output folder.
#
#   bash scripts/orca-walk.sh [BUILD] [OUT]     # BUILD: build folder (build); OUT: a new folder
set -uo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
OUT=$(realpath -m "${2:-$build/orca-walk}")
bash scripts/deps.sh orca || exit 1
[ -x "$build/bin/qovpcx" ] && [ -d "$build/samples" ] || { echo "No program in $build: build first" >&2; exit 1; }
rm -rf "$OUT"
mkdir -p "$OUT/run" "$OUT/home/.config/speech-dispatcher" "$OUT/pictures"
chmod 700 "$OUT/run"
cp "$build"/samples/*.pcx "$build"/samples/palette256.qov "$OUT/pictures/"

export DISPLAY=:$((90 + RANDOM % 9)) XDG_RUNTIME_DIR=$OUT/run HOME=$OUT/home
# A null sound device for espeak-ng behind speech-dispatcher.
printf 'pcm.!default { type null }\n' >"$HOME/.asoundrc"
printf 'default_driver=null\n' >"$HOME/.libao"
{ cat /etc/speech-dispatcher/speechd.conf
  printf '\nAudioOutputMethod "libao"\nAddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\nDefaultModule espeak-ng\n'
} >"$HOME/.config/speech-dispatcher/speechd.conf"

pids=()
cleanup() {
  kill "${pids[@]}" 2>/dev/null
  [ -f "$OUT/dbus.pid" ] && kill "$(cat "$OUT/dbus.pid")" 2>/dev/null
  pkill -f "speech-dispatcher.*$OUT" 2>/dev/null
}
trap cleanup EXIT
Xvfb "$DISPLAY" -screen 0 1100x700x24 >/dev/null 2>&1 & pids+=($!)
sleep 1
DBUS_SESSION_BUS_ADDRESS=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$OUT/dbus.pid")
export DBUS_SESSION_BUS_ADDRESS
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 & pids+=($!)
sleep 1
openbox >/dev/null 2>&1 & pids+=($!)
orca -d braille --debug-file "$OUT/orca.log" >"$OUT/orca.out" 2>&1 & pids+=($!)
for _ in $(seq 60); do grep -q "Screen reader on" "$OUT/orca.log" 2>/dev/null && break; sleep 0.5; done
(cd "$OUT/pictures" && QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb \
  exec "$build/bin/qovpcx" 2>"$OUT/program.err") & pids+=($!)
win=$(xdotool search --sync --onlyvisible --name "QOV <-> PCX" | head -n 1)
sleep 6 # Orca's first reading of a new application takes a while
xdotool windowactivate --sync "$win"
sleep 2

mark() { echo "$(date +%H:%M:%S.%N) === $1" >>"$OUT/marks"; }
key() { for k in "$@"; do xdotool key "$k"; sleep 2; done; }
# Answers the box captioned $1 with the key $2.
box() {
  local b
  b=$(xdotool search --sync --onlyvisible --name "$1" | head -n 1)
  xdotool windowactivate --sync "$b" 2>/dev/null
  xdotool windowfocus --sync "$b"
  sleep 1
  key "$2"
}
shot() { import -window root "$OUT/$1.png"; }

mark "the window, focus in the QOV list"
mark "Down: the first arrow in the QOV list"; key Down
mark "Tab through every control, back to the QOV list"; key Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
mark "Tab: the folder list; Up; Down"; key Tab Up Down
mark "Tab: the drive selector"; key Tab
mark "Alt+Down: its list; Escape"; key alt+Down Escape
mark "Tab Tab Tab: the PCX list"; key Tab Tab Tab
mark "Down: the first arrow in the PCX list"; key Down
mark "Down"; key Down
mark "Enter: Show"; key Return; sleep 2; shot shown
mark "Tab: Convert To QOV; Space"; key Tab space; sleep 3
mark "Shift+Tab: the PCX list; Down"; key shift+Tab Down
mark "Tab: Convert To QOV; Space (its QOV file is there)"; key Tab space; sleep 1; shot question
mark "Return: Yes"; box "QOV file exists" Return; sleep 3
mark "Shift+Tab Shift+Tab: Delete; Space"; key shift+Tab shift+Tab space; sleep 1
mark "Return: Yes"; box "Confirm delete" Return
mark "Return: OK"; box "File deleted" Return; sleep 2; shot end
mark "end"

# Orca's speech and the walk's steps, in the order of their times.
{ sed -En "s/^([0-9:.]+) - SPEECH OUTPUT: '(.*)' ?\{'established.*/\1 \2/p" "$OUT/orca.log"; cat "$OUT/marks"; } |
  sort | sed -n '/===/,$p' | cut -d' ' -f2- | tee "$OUT/speech.txt"
