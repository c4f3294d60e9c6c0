#!/usr/bin/env bash
# Installs what is missing, builds the demo and runs it with the team's music. Arguments are
# passed to the program (e.g. ./run.sh --window). Build output is shown only when a step fails.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
. scripts/lib.sh
configure run.sh -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTINDROVA_TESTS=OFF -DTINDROVA_BENCH=OFF
build_quietly run.sh build-release -j"$(nproc)" --target tindrova
exec build-release/tindrova "$@"
