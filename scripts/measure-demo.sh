#!/usr/bin/env bash
# Runs the demo windowed in its own Xvfb for SECONDS (default 20) with the shipped music and
# prints the program's --stats line: frames, tick rate and lateness, time to the first present,
# CPU time per second of running, peak memory; then, from SECONDS >= 5, each thread's wake-ups
# per second over the middle of the run (scripts/count-wakeups.sh).
# Usage: scripts/measure-demo.sh [SECONDS] [BINARY]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
seconds=${1:-20}
binary=${2:-build-release/tindrova}
if [[ ! -x $binary ]]; then
  configure measure-demo -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTINDROVA_TESTS=OFF -DTINDROVA_BENCH=OFF
  build_quietly measure-demo build-release -j"$(nproc)"
fi
binary=$(realpath "$binary")

start_xvfb 1024x768x24
trap 'kill $XVFB_PID 2>/dev/null || true' EXIT

log=$(mktemp)
DISPLAY=$XVFB_DISPLAY SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$binary" --window --stats 2>"$log" &
demo=$!
wakes=$(mktemp)
if ((seconds >= 5)); then
  # From 2 s in (start-up done) to 1 s before the end.
  sleep 2
  scripts/count-wakeups.sh $demo $((seconds - 3)) >"$wakes" 2>/dev/null &
  counter=$!
  sleep $((seconds - 2))
  wait $counter || true
else
  sleep "$seconds"
fi
kill -TERM $demo
wait $demo || { echo "measure-demo: the demo exited with $?" >&2; cat "$log" >&2; exit 1; }
grep 'stats:' "$log"
cat "$wakes"
rm -f "$log" "$wakes"
