#!/usr/bin/env bash
# Installs what is missing, builds every test in two configurations (optimised, and
# with AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer) and runs them all,
# runs the loader's tests once more with the plain decoder under the sanitizers,
# builds the whole program for Windows (with Qt built for Windows from Debian's source,
# once per machine) and runs its tests through Wine, walks its package's window under
# Wine, checks that the builds
# wrote nothing into the source tree, checks the installation and the packages
# (scripts/install-check.sh) and fuzzes the loader. The last line says what ran and what
# passed.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-60}

bash scripts/deps.sh build app test wine windows qt-windows windows-walk fuzz package || exit 1

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"

status=0
results=()
# result OK TEXT: one part of the summary.
result() {
  [ "$1" = ok ] || status=1
  results+=("$2")
}

# run_ctest CONFIG [CTEST ARGS]: runs the tests of a build folder; its result gives
# their count.
run_ctest() {
  ctest --test-dir "$1" --output-on-failure --no-tests=error -j "$jobs" "${@:2}" | tee "$1/ctest.log"
  local rc=${PIPESTATUS[0]} counts text
  # ctest closes with "N% tests passed, F tests failed out of T".
  counts=$(sed -n 's/.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$1/ctest.log" | tail -n 1)
  if [ -n "$counts" ]; then
    set -- "$1" $counts
    text="$1 $(($3 - $2))/$3 tests passed"
  else
    text="$1: ctest ran no test"
  fi
  [ "$rc" -eq 0 ] && result ok "$text" || result failed "$text (ctest failed)"
}

# Whatever a build writes outside its build folder is newer than this.
stamp=$(mktemp)
trap 'rm -f "$stamp"' EXIT

# build: optimised, the whole suite. build-asan: the whole suite under the sanitizers.
# build-plain: the loader's tests that load pictures (those of pcx/, pcxdecode's, the
# fuzz target's replay) under the sanitizers, with every load through the plain decoder,
# which the fast one must match; only their programs are built, and the platform
# layer's tests, which no decoder changes, run in the other two.
for config in build build-asan build-plain; do
  # Every option is given, so that a build folder configured otherwise (by run.sh,
  # say) still builds the whole suite.
  case $config in
    build) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOVPCX_SANITIZE=OFF -DQOVPCX_WITH_APP=ON
             -DBUILD_TESTING=ON -DQOVPCX_WITH_BENCH=ON -DQOVPCX_WINE_TESTS=ON
             -DQOVPCX_INSTALL_STAND_IN=OFF -DQOVPCX_PLAIN_DECODER=OFF) ;;
    build-asan) flags=(-DCMAKE_BUILD_TYPE=Debug -DQOVPCX_SANITIZE=ON -DQOVPCX_WITH_APP=ON
             -DBUILD_TESTING=ON -DQOVPCX_WITH_BENCH=OFF -DQOVPCX_WINE_TESTS=ON
             -DQOVPCX_INSTALL_STAND_IN=OFF -DQOVPCX_PLAIN_DECODER=OFF) ;;
    build-plain) flags=(-DCMAKE_BUILD_TYPE=Debug -DQOVPCX_SANITIZE=ON -DQOVPCX_WITH_APP=OFF
             -DBUILD_TESTING=ON -DQOVPCX_WITH_BENCH=OFF -DQOVPCX_WINE_TESTS=OFF
             -DQOVPCX_INSTALL_STAND_IN=OFF -DQOVPCX_PLAIN_DECODER=ON) ;;
  esac
  targets=() labels=()
  if [ "$config" = build-plain ]; then
    targets=(--target pcx_tests pcx_hostile_tests pcx_fuzz_replay pcxdecode)
    labels=(-L loader)
  fi
  echo "== $config"
  if ! { cmake -S . -B "$config" "${flags[@]}" >/dev/null &&
         cmake --build "$config" -j "$jobs" "${targets[@]}"; }; then
    result failed "$config did not build"
    continue
  fi
  run_ctest "$config" "${labels[@]}"
done

# build-windows: the whole program for 64-bit Windows, built with mingw-w64 against Qt
# built for Windows from Debian's source (scripts/qt-windows.sh: cached outside the tree,
# about half an hour the first time on a machine), optimised, without debug information,
# which Wine would not use. Its tests (the loader's, the platform layer's, the window's)
# run through Wine in a prefix of the build folder, pcxdecode.exe is compared with
# build/'s pcxdecode, and the Windows package is unpacked and walked under Wine on a
# virtual X server (tests/app/windows_walk.sh; screenshots in build-windows/walk).
echo "== build-windows"
if ! qt=$(bash scripts/qt-windows.sh | tail -n 1) || [ ! -d "$qt" ]; then
  result failed "Qt for Windows did not build"
elif ! { cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake \
           -DQOVPCX_QT_WINDOWS="$qt" -DQOVPCX_STATIC_RUNTIME=OFF \
           -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
           -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DQOVPCX_WITH_APP=ON \
           -DQOVPCX_LINUX_TOOLS="$top/build/bin" >/dev/null &&
         cmake --build build-windows -j "$jobs"; }; then
  result failed "build-windows did not build"
else
  run_ctest build-windows
  # No Wine server of the prefix outlives the step.
  WINEPREFIX="$top/build-windows/wineprefix" wineserver -k 2>/dev/null
  echo "== Windows package, unpacked and walked"
  rm -rf build-windows/unpacked
  if zip=$(bash scripts/windows-package.sh build-windows | tail -n 1) &&
     mkdir -p build-windows/unpacked && (cd build-windows/unpacked && cmake -E tar xf "$zip"); then
    unpacked=$(echo build-windows/unpacked/*/)
    # The stand-in converter goes where the package's text tells a user to put the real one.
    cp build-windows/bin/rirerav.exe "$unpacked"
    bash tests/app/windows_walk.sh "$unpacked" build/bin build-windows/walk
    case $? in
      0) result ok "Windows package $(du -h "$zip" | cut -f1) walked under Wine" ;;
      77) result failed "Windows walk skipped: a tool is missing" ;;
      *) result failed "Windows walk failed (screenshots in build-windows/walk)" ;;
    esac
  else
    result failed "the Windows package was not made"
  fi
fi

echo "== source tree"
written=$(find . \( -path ./.git -o -path './build*' -o -path ./fuzz/corpus -o -path ./bench/out \) -prune \
  -o ! -type d -newer "$stamp" -print)
if [ -z "$written" ]; then
  echo "The builds wrote nothing into the source tree."
  result ok "source tree untouched by the builds"
else
  echo "The builds wrote into the source tree, which may be read-only:"
  printf '  %s\n' $written
  result failed "the builds wrote into the source tree"
fi

if [ -d build/bin ]; then
  bash scripts/install-check.sh build | tee build/install-check.log
  rc=${PIPESTATUS[0]}
  line=$(tail -n 1 build/install-check.log)
  [ "$rc" -eq 0 ] && result ok "${line/install checks: /install checks }" ||
    result failed "${line/install checks: /install checks }"
else
  result failed "no install checks (no build)"
fi

echo "== fuzz ($fuzz_seconds s; its output in build-fuzz/fuzz.log)"
mkdir -p build-fuzz
if bash scripts/fuzz.sh "$fuzz_seconds" >build-fuzz/fuzz.log 2>&1; then
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' build-fuzz/fuzz.log | tail -n 1)
  grep -E '^#[0-9]+[[:space:]]+DONE' build-fuzz/fuzz.log | tail -n 1
  result ok "fuzz $fuzz_seconds s, ${runs:-?} runs, no crash"
else
  tail -n 80 build-fuzz/fuzz.log
  echo "The input that failed is in build-fuzz/artifacts/."
  result failed "fuzz failed"
fi

summary=$(printf '%s; ' "${results[@]}")
summary=${summary%; }
if [ "$status" -eq 0 ]; then
  echo "test.sh: $summary: all passed"
else
  echo "test.sh: $summary: FAILED"
fi
exit $status
