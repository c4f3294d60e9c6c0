#!/bin/sh
# Runs every frame-cost benchmark and prints one table (markdown). Usage: bench/run.sh [BUILD_DIR]
# (default build-bench next to this folder); `make bench` in the build folder calls it.
# Progress dots go to stderr; the table goes to stdout.
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
b=$build/bench
for p in frame_bench primitives_bench scaling_bench offline_bench; do
  [ -x "$b/$p" ] || { echo "run.sh: $b/$p missing; build with -DTINDROVA_BENCH=ON" >&2; exit 2; }
done
echo "tindrova frame-cost benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores," \
     "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'); medians of interleaved repetitions, CPU time"
echo
echo "| figure | median | unit | ratio | target | met |"
echo "|---|---:|---|---:|---|---|"
"$b/frame_bench" --rows
"$b/primitives_bench" --rows
"$b/offline_bench" --rows --binary="$build/tindrova"
"$b/scaling_bench" --rows
