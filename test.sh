#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice: a normal build and
# an AddressSanitizer + UndefinedBehaviorSanitizer build. The tests are off in a plain build;
# this script turns them on (-DTINDROVA_TESTS=ON).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh --tests
jobs=$(nproc)

. scripts/lib.sh

echo "== normal build"
configure test.sh -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINDROVA_TESTS=ON -DTINDROVA_BENCH=OFF
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
configure test.sh -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINDROVA_SANITIZE=ON -DTINDROVA_TESTS=ON \
  -DTINDROVA_BENCH=OFF
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/../tests/lsan.supp" ctest --output-on-failure -j"$jobs")
