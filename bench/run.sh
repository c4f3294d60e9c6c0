#!/bin/sh
# Runs every frame-cost benchmark, the windowed present benchmark (on an Xvfb of its own), the
# demo side by side with the bare SDL presenters at 1 x and 2 x and beside the full-screen floors
# at 1920x1080 and 3840x2160 (bench/side_by_side.sh), and the
# running demo (scripts/measure-demo.sh, DEMO_RUNS times 20 s, default 3) and prints one table
# (markdown). Usage: bench/run.sh [BUILD_DIR] (default build-bench next to this folder);
# `make bench` in the build folder calls it. Progress dots go to stderr; the table to stdout.
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
. "$here/../scripts/lib.sh"
b=$build/bench
for p in frame_bench primitives_bench scaling_bench offline_bench startup_bench present_bench present_peer surface_peer; do
  [ -x "$b/$p" ] || { echo "run.sh: $b/$p missing; build with -DTINDROVA_BENCH=ON" >&2; exit 2; }
done
echo "tindrova frame-cost benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores," \
     "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'); medians of interleaved repetitions, CPU time;" \
     "load average at start $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| figure | median | unit | ratio | target | met |"
echo "|---|---:|---|---:|---|---|"
"$b/frame_bench" --rows
"$b/primitives_bench" --rows
"$b/offline_bench" --rows --binary="$build/tindrova"
"$b/scaling_bench" --rows
"$b/startup_bench" --rows

# Median of the numbers on stdin, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print ""; else if (NR % 2) print v[(NR + 1) / 2];
                  else printf "%g\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# verdict OK: "yes" when the awk condition OK holds, else "NO".
verdict() { awk "BEGIN { print (($1) ? \"yes\" : \"NO\") }"; }

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "| **5. Windowed present (SDL window on Xvfb)** | | | | | |"
  echo "| present_bench | skipped | | no Xvfb on this machine | | |"
else
  start_xvfb 1920x1200x24
  trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
  DISPLAY=$XVFB_DISPLAY "$b/present_bench" --rows || echo "| present_bench | failed | | see stderr | | |"
  kill $XVFB_PID 2>/dev/null || true
  trap - EXIT
fi

runs=${DEMO_RUNS:-3}
if command -v Xvfb >/dev/null 2>&1; then
  # the demo against the bare SDL presenters, side by side, at 1 x and 2 x; full-screen against
  # the floors of writing the whole screen once per tick
  for mode in 1 2 1920x1080 3840x2160; do
    "$here/side_by_side.sh" "$build" 20 "$runs" "$mode" || echo "| side_by_side.sh $mode | failed | | | | |"
  done
fi
echo "| **6. The running demo: scripts/measure-demo.sh 20, windowed on its own Xvfb, $runs runs, medians** | | | | | |"
if ! command -v Xvfb >/dev/null 2>&1; then
  for f in "CPU time per second of running" "peak resident memory" "frames delivered in 20 s" \
           "tick lateness, median" "tick lateness, 99th percentile" "time from start to the first present"; do
    echo "| $f | skipped | | no Xvfb on this machine | | |"
  done
  exit 0
fi
binary=$(cd "$build" && pwd)/tindrova
stats=$(mktemp)
i=0
while [ $i -lt "$runs" ]; do
  "$here/../scripts/measure-demo.sh" 20 "$binary" >>"$stats" 2>/dev/null || true
  printf . >&2
  i=$((i + 1))
done
echo >&2
# tindrova: stats: frames F, ticks T in S s (R per second), tick lateness median M ms, 99th
# percentile P ms, first present X ms after start, cpu C % of one core over W s, peak memory B MB
field() { sed -n "s/.*$1.*/\1/p" "$stats"; }
n=$(grep -c 'stats:' "$stats" || true)
if [ "$n" -eq 0 ]; then
  echo "| the demo | failed | | no stats line from measure-demo.sh | | |"
  rm -f "$stats"
  exit 1
fi
list() { field "$1" | tr '\n' ' ' | sed 's/ $//; s/ /, /g'; }
cpu=$(field 'cpu \([0-9.]*\) %' | median)
mem=$(field 'peak memory \([0-9.]*\) MB' | median)
rate=$(field '(\([0-9.]*\) per second)' | median)
secs=$(field 'ticks [0-9]* in \([0-9.]*\) s' | median)
med=$(field 'lateness median \([0-9.]*\) ms' | median)
p99=$(field '99th percentile \([0-9.]*\) ms' | median)
first=$(field 'first present \([0-9.]*\) ms' | median)
# wake-ups: thread NAME V per second blocked, P preempted (scripts/count-wakeups.sh)
wakeAll=$(sed -n 's/^wake-ups: all threads *\([0-9.]*\) per second blocked.*/\1/p' "$stats" | median)
wakePacing=$(sed -n 's/^wake-ups: thread pacing *\([0-9.]*\) per second blocked.*/\1/p' "$stats" | median)
per20=$(awk "BEGIN { printf \"%.1f\", $rate * 20 }")
echo "| CPU time per second of running (process, all threads) | $cpu | % of one core | runs: $(list 'cpu \([0-9.]*\) %') | <= 5 % | $(verdict "$cpu <= 5") |"
echo "| peak resident memory | $mem | MB | runs: $(list 'peak memory \([0-9.]*\) MB') | <= 40 MB | $(verdict "$mem <= 40") |"
echo "| frames delivered in 20 s of running (ticks per second x 20) | $per20 | frames | raw: $(list 'frames \([0-9]*\),') frames in $secs s of ticking (start-up eats into the 20 s) | 1200 +- 1 | $(verdict "$per20 >= 1199 && $per20 <= 1201") |"
echo "| tick lateness, median | $med | ms | runs: $(list 'lateness median \([0-9.]*\) ms') | <= 1.2 ms | $(verdict "$med <= 1.2") |"
echo "| tick lateness, 99th percentile | $p99 | ms | runs: $(list '99th percentile \([0-9.]*\) ms') | <= 3 ms | $(verdict "$p99 <= 3") |"
echo "| time from start to the first presented frame | $first | ms | runs: $(list 'first present \([0-9.]*\) ms') | <= 150 ms | $(verdict "$first <= 150") |"
if [ -n "$wakeAll" ]; then
  echo "| wake-ups per second, all threads (blocking waits, /proc voluntary_ctxt_switches) | $wakeAll | per second | runs: $(sed -n 's/^wake-ups: all threads *\([0-9.]*\) per.*/\1/p' "$stats" | tr '\n' ' ' | sed 's/ $//; s/ /, /g') | <= 250 | $(verdict "$wakeAll <= 250") |"
  echo "| ... of which the pacing thread | $wakePacing | per second | two a tick: its sleep and the hand-over | diagnostic | |"
fi
rm -f "$stats"
