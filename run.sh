#!/usr/bin/env bash
# Installs what is missing, builds the demo and runs it with the team's music. Arguments are
# passed to the program (e.g. ./run.sh --window).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTINDROVA_TESTS=OFF -DTINDROVA_BENCH=OFF >/dev/null
cmake --build build-release -j"$(nproc)" >/dev/null
exec build-release/tindrova "$@"
