#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice: a normal build and
# an AddressSanitizer + UndefinedBehaviorSanitizer build. The tests are off in a plain build;
# this script turns them on (-DTINDROVA_TESTS=ON).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh --tests
jobs=$(nproc)

# cmake ARGS..., quiet unless it fails, then with everything CMake said.
configure() {
  local log
  log=$(mktemp)
  if ! cmake "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "test.sh: configuring failed (CMake's words above)" >&2
    return 1
  fi
  rm -f "$log"
}

echo "== normal build"
configure -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINDROVA_TESTS=ON -DTINDROVA_BENCH=OFF
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
configure -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINDROVA_SANITIZE=ON -DTINDROVA_TESTS=ON \
  -DTINDROVA_BENCH=OFF
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/../tests/lsan.supp" ctest --output-on-failure -j"$jobs")
