#!/usr/bin/env bash
# Installs what is missing, builds the demo and runs it with the team's music. Arguments are
# passed to the program (e.g. ./run.sh --window). Build output is shown only when a step fails.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTINDROVA_TESTS=OFF -DTINDROVA_BENCH=OFF >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: configuring failed (CMake's words above)" >&2
  exit 1
fi
if ! cmake --build build-release -j"$(nproc)" --target tindrova >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: building failed (the compiler's words above)" >&2
  exit 1
fi
rm -f "$log"
exec build-release/tindrova "$@"
