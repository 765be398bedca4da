#!/usr/bin/env bash
# Fuzzes the PCX loader for SECONDS (default 60) with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, seeded with pictures of every kind, malformed headers and
# the regression files. Fails on any crash, leak, timeout or out-of-memory; the input
# that caused it is left in build-fuzz/artifacts/.
#
#   bash scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz
corpus=fuzz/corpus

bash scripts/deps.sh build fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQOVPCX_FUZZER=ON -DQOVPCX_SANITIZE=ON -DQOVPCX_WITH_APP=OFF -DBUILD_TESTING=OFF \
  -DQOVPCX_WITH_BENCH=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" -j 2 --target pcx_fuzzer pcx_fuzz_replay

mkdir -p "$corpus" "$build/artifacts"
"$build/bin/pcx_fuzz_replay" --write-seeds "$corpus"
cp tests/pcx/fixtures/regressions/*.pcx "$corpus"/ 2>/dev/null || true

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Inputs up to 64 KiB reach every header field and many lines. The largest pictures the
# fuzz target decodes (a 64 MiB bitmap, decoded the plain and the fast way and compared
# row by row) take about 3 s here with the sanitizers on a busy machine: 2 GiB and 25 s
# per input leave room for that and still end a loop that does not stop.
exec "$build/bin/pcx_fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
  -timeout=25 -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$corpus"
