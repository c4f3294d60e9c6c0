#!/bin/bash
# Runs the demo (tindrova --window [--scale N]) and bench/present_peer side by side, each on an
# Xvfb of its own, RUNS times for SECONDS seconds, and prints markdown rows: CPU of each
# process and of its X server (% of one core, after a 2 s settle), the ratio demo / peer, and
# wake-ups per second of every thread (context switches, voluntary and not). Both use SDL's
# software renderer on the window's shared-memory image, as the demo chooses on a server
# without a GPU. Usage: bench/side_by_side.sh BUILD_DIR [SECONDS=20] [RUNS=3] [SCALE=1]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-20}
runs=${3:-3}
scale=${4:-1}
hz=$(getconf CLK_TCK)
music=$(cd "$(dirname "$0")/.." && pwd)/tindrova.mp3
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
cp "$music" "$work/tindrova.mp3"

. "$(dirname "$0")/../scripts/lib.sh"
cputicks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# "comm switches" for every thread of PID
switches() {
  for t in /proc/"$1"/task/*; do
    printf '%s %s\n' "$(tr ' ' '_' <"$t/comm")" \
      "$(awk '/ctxt_switches/ { s += $2 } END { print s }' "$t/status")"
  done 2>/dev/null
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/rows"
for ((i = 1; i <= runs; i++)); do
  start_xvfb 1920x1200x24; xa=$XVFB_PID da=$XVFB_DISPLAY; pids+=("$xa")
  start_xvfb 1920x1200x24; xb=$XVFB_PID db=$XVFB_DISPLAY; pids+=("$xb")
  scaled=(); [ "$scale" = 1 ] || scaled=(--scale "$scale")
  (cd "$work" && DISPLAY=$da SDL_AUDIODRIVER=dummy exec "$build/tindrova" --window "${scaled[@]}" 2>/dev/null) &
  demo=$!; pids+=("$demo")
  DISPLAY=$db SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 \
    "$build/bench/present_peer" $((seconds + 5)) 2>/dev/null &
  peer=$!; pids+=("$peer")
  sleep 2
  d0=$(cputicks $demo); p0=$(cputicks $peer); xa0=$(cputicks $xa); xb0=$(cputicks $xb)
  switches $demo >"$work/sd0"; switches $peer >"$work/sp0"
  sleep "$seconds"
  d1=$(cputicks $demo); p1=$(cputicks $peer); xa1=$(cputicks $xa); xb1=$(cputicks $xb)
  switches $demo >"$work/sd1"; switches $peer >"$work/sp1"
  kill -TERM $demo $peer 2>/dev/null || true
  wait $demo $peer 2>/dev/null || true
  kill $xa $xb 2>/dev/null || true
  wait $xa $xb 2>/dev/null || true
  pct() { awk "BEGIN { printf \"%.2f\", ($2 - $1) / $hz / $seconds * 100 }"; }
  echo "demo $(pct $d0 $d1) peer $(pct $p0 $p1) xdemo $(pct $xa0 $xa1) xpeer $(pct $xb0 $xb1)" >>"$work/rows"
  # wake-ups per second per thread: threads present at both reads, by name (same names summed)
  for who in d p; do
    join <(sort "$work/s${who}0" | awk '{ a[$1] += $2 } END { for (k in a) print k, a[k] }' | sort) \
         <(sort "$work/s${who}1" | awk '{ a[$1] += $2 } END { for (k in a) print k, a[k] }' | sort) |
      awk -v s="$seconds" -v w="$who" '{ printf "%s %s %.0f\n", w, $1, ($3 - $2) / s }' >>"$work/wake"
  done
  printf . >&2
done
echo >&2
col() { awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }' "$work/rows"; }
list() { col "$1" | tr '\n' ' ' | sed 's/ $//; s/ /, /g'; }
demo=$(col demo | median); peer=$(col peer | median)
xdemo=$(col xdemo | median); xpeer=$(col xpeer | median)
ratio=$(awk "BEGIN { if ($peer > 0) printf \"%.2f\", $demo / $peer; else print \"nan\" }")
xratio=$(awk "BEGIN { printf \"%.2f\", $xdemo / $xpeer }")
met=$(awk "BEGIN { print ($demo > 0 && $peer > 0 && $demo / $peer <= 1.2) ? \"yes\" : \"NO\" }")
label="demo --window --scale $scale"
echo "| **Side by side, ${seconds} s x $runs runs, each on its own Xvfb 1920x1200: $label and present_peer (software renderer), medians** | | | | | |"
echo "| CPU of the demo ($label) | $demo | % of one core | runs: $(list demo) | | |"
echo "| CPU of present_peer (800x600 frame per tick, one sleep per tick) | $peer | % of one core | runs: $(list peer) | | |"
echo "| ... demo / peer | $ratio | x | | <= 1.2 x (at scale 1) | $( [ "$scale" = 1 ] && echo "$met" || echo "n/a" ) |"
echo "| CPU of the X server serving the demo | $xdemo | % of one core | runs: $(list xdemo); $xratio x the peer's server | | |"
echo "| CPU of the X server serving the peer | $xpeer | % of one core | runs: $(list xpeer) | | |"
for who in d p; do
  name=$([ $who = d ] && echo demo || echo present_peer)
  total=$(awk -v w=$who '$1 == w { t[$2] += $3; n[$2]++ } END { s = 0; for (k in t) s += t[k] / n[k]; printf "%.0f", s }' "$work/wake")
  per=$(awk -v w=$who '$1 == w { t[$2] += $3; n[$2]++ } END { for (k in t) printf "%s %.0f; ", k, t[k] / n[k] }' "$work/wake" | sed 's/; $//')
  echo "| wake-ups per second, $name, all threads | $total | 1/s | per thread (mean of runs): $per | | |"
done
