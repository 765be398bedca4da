#!/bin/sh
# compare_pcxdecode.sh LINUX_BIN WINDOWS_PCXDECODE REGRESSIONS_DIR WORK_DIR
# Runs the Linux pcxdecode and the Windows pcxdecode.exe (through Wine) with --dump on
# every regression file, every seed of the fuzzer and every sample picture, and fails
# unless both print the same bytes and end the same way, and a regression file's report
# is its .expected file. LINUX_BIN holds the Linux pcxdecode, pcx_fuzz_replay and
# pcxsamples. Wine's settings (WINEPREFIX, WINEDEBUG ...) come from the environment;
# Wine's drive Z: is the root folder, as in a prefix of its own making.
set -u
linux=$1 exe=$2 regressions=$3 work=$4
for tool in pcxdecode pcx_fuzz_replay pcxsamples; do
  if [ ! -x "$linux/$tool" ]; then
    echo "no Linux $tool in $linux: build it first (a Linux build of tools/)"
    exit 1
  fi
done
rm -rf "$work" && mkdir -p "$work/seeds" "$work/samples" "$work/out" || exit 1
"$linux/pcx_fuzz_replay" --write-seeds "$work/seeds" >/dev/null || exit 1
"$linux/pcxsamples" "$work/samples" >/dev/null || exit 1

# The Windows form of an absolute path, through drive Z:.
windows_path() {
  printf 'Z:%s' "$1" | tr / '\\'
}

files=0 failed=0
for file in "$regressions"/*.pcx "$work"/seeds/* "$work"/samples/*.pcx; do
  [ -f "$file" ] || continue
  files=$((files + 1))
  # The reports go to standard output; what Wine itself may say goes to standard
  # error, which is shown, not compared.
  "$linux/pcxdecode" --dump "$file" >"$work/out/linux" 2>"$work/out/linux.err"
  linux_rc=$?
  wine "$exe" --dump "$(windows_path "$file")" >"$work/out/windows" 2>"$work/out/windows.err"
  windows_rc=$?
  # pcxdecode always prints a report; nothing at all is Wine failing to start the
  # program, which a machine under load makes happen now and then: once more.
  if [ ! -s "$work/out/windows" ] && [ "$windows_rc" -ne 0 ]; then
    echo "Wine started nothing for $file (exit $windows_rc): once more"
    head -n 5 "$work/out/windows.err"
    wine "$exe" --dump "$(windows_path "$file")" >"$work/out/windows" 2>"$work/out/windows.err"
    windows_rc=$?
  fi
  if ! cmp -s "$work/out/linux" "$work/out/windows" || [ "$linux_rc" != "$windows_rc" ]; then
    failed=$((failed + 1))
    echo "DIFFERS: $file (exit $linux_rc on Linux, $windows_rc on Windows)"
    diff "$work/out/linux" "$work/out/windows" | head -n 10
    head -n 5 "$work/out/windows.err"
  fi
  expected=${file%.pcx}.expected
  if [ -f "$expected" ] && ! cmp -s "$expected" "$work/out/windows"; then
    failed=$((failed + 1))
    echo "DIFFERS from $expected: $file"
    diff "$expected" "$work/out/windows" | head -n 10
  fi
done
if [ "$files" -eq 0 ]; then
  echo "no files to compare"
  exit 1
fi
if [ "$failed" -ne 0 ]; then
  echo "pcxdecode.exe and pcxdecode differ: $failed difference(s) in $files files"
  exit 1
fi
echo "pcxdecode.exe --dump prints what pcxdecode --dump prints for all $files files"
