#!/usr/bin/env bash
# Installs what is missing, builds every test in two configurations (optimised, and
# with AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer) and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/deps.sh build app test fuzz

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"

status=0
for config in build build-asan; do
  # Every option is given, so that a build folder configured otherwise (by run.sh,
  # say) still builds the whole suite.
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOVPCX_SANITIZE=OFF -DQOVPCX_WITH_APP=ON
         -DBUILD_TESTING=ON -DQOVPCX_WITH_BENCH=ON)
  [ "$config" = build-asan ] && flags=(-DCMAKE_BUILD_TYPE=Debug -DQOVPCX_SANITIZE=ON
         -DQOVPCX_WITH_APP=ON -DBUILD_TESTING=ON -DQOVPCX_WITH_BENCH=OFF)
  echo "== $config"
  cmake -S . -B "$config" "${flags[@]}" >/dev/null
  cmake --build "$config" -j "$jobs"
  ctest --test-dir "$config" --output-on-failure --no-tests=error -j "$jobs" || status=1
done

if [ -x scripts/fuzz.sh ] || [ -f scripts/fuzz.sh ]; then
  echo "== fuzz"
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}" || status=1
fi
exit $status
