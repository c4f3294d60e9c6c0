#!/bin/bash
# Runs the demo side by side with the bare SDL presenters it is measured against, each on an Xvfb
# of its own, RUNS times for SECONDS seconds, and prints markdown rows: CPU of each process and
# of its X server (% of one core, after a settle), the demo's ratio to each peer, and wake-ups
# per second of every thread (context switches, voluntary and not). MODE is either a scale N
# (the demo as `tindrova --window [--scale N]` on a 1920x1200 screen, beside bench/present_peer,
# a renderer + streaming texture presenter, and bench/surface_peer, one memset of the 800x600
# window surface per tick) or a screen size WxH (the demo as `tindrova --fullscreen` on a screen
# of that size, which has no 800x600 mode, so desktop-mode full-screen with the picture scaled,
# beside surface_peer writing a WxH window covering its screen: the full-screen floor).
# Usage: bench/side_by_side.sh BUILD_DIR [SECONDS=20] [RUNS=3] [MODE=1] [DEMO_BINARY]
# (DEMO_BINARY: another build of the demo to measure against the same peers, e.g. the one
# before a change.)
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-20}
runs=${3:-3}
mode=${4:-1}
demo_binary=${5:-$build/tindrova}
hz=$(getconf CLK_TCK)
music=$(cd "$(dirname "$0")/.." && pwd)/tindrova.mp3
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
cp "$music" "$work/tindrova.mp3"

if [[ $mode == *x* ]]; then
  screen=$mode settle=4
  names=(demo surface_peer)
  label="demo --fullscreen on a ${mode} screen (desktop mode, scaled)"
else
  screen=1920x1200 settle=2
  names=(demo present_peer surface_peer)
  label="demo --window --scale $mode"
fi

. "$(dirname "$0")/../scripts/lib.sh"
# Starts contestant $1 on display $2 in the background; its pid in $started.
start() {
  case $1 in
    demo)
      local args=(--window)
      [[ $mode == *x* ]] && args=(--fullscreen)
      [[ $mode != *x* && $mode != 1 ]] && args+=(--scale "$mode")
      (cd "$work" && DISPLAY=$2 SDL_AUDIODRIVER=dummy exec "$demo_binary" "${args[@]}" >/dev/null 2>&1) & ;;
    present_peer)
      DISPLAY=$2 SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 \
        "$build/bench/present_peer" $((seconds + settle + 3)) >/dev/null 2>&1 & ;;
    surface_peer)
      local size=()
      [[ $mode == *x* ]] && size=("$mode")
      DISPLAY=$2 "$build/bench/surface_peer" $((seconds + settle + 3)) "${size[@]}" >/dev/null 2>&1 & ;;
  esac
  started=$!
}
cputicks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# "comm switches" for every thread of PID
switches() {
  for t in /proc/"$1"/task/*; do
    printf '%s %s\n' "$(tr ' ' '_' <"$t/comm")" \
      "$(awk '/ctxt_switches/ { s += $2 } END { print s }' "$t/status")"
  done 2>/dev/null
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
pct() { awk "BEGIN { printf \"%.2f\", ($2 - $1) / $hz / $seconds * 100 }"; }

: >"$work/rows"
for ((i = 1; i <= runs; i++)); do
  declare -A proc=() server=() p0=() x0=()
  for n in "${names[@]}"; do
    start_xvfb "${screen}x24"; xs=$XVFB_PID disp=$XVFB_DISPLAY; pids+=("$xs"); server[$n]=$xs
    start "$n" "$disp"; proc[$n]=$started; pids+=("$started")
  done
  sleep "$settle"
  for n in "${names[@]}"; do
    p0[$n]=$(cputicks "${proc[$n]}"); x0[$n]=$(cputicks "${server[$n]}")
    switches "${proc[$n]}" >"$work/s.$n.0"
  done
  sleep "$seconds"
  row=""
  for n in "${names[@]}"; do
    row+="$n $(pct "${p0[$n]}" "$(cputicks "${proc[$n]}")") x$n $(pct "${x0[$n]}" "$(cputicks "${server[$n]}")") "
    switches "${proc[$n]}" >"$work/s.$n.1"
  done
  echo "$row" >>"$work/rows"
  for n in "${names[@]}"; do kill -TERM "${proc[$n]}" 2>/dev/null || true; done
  for n in "${names[@]}"; do wait "${proc[$n]}" 2>/dev/null || true; done
  for n in "${names[@]}"; do kill "${server[$n]}" 2>/dev/null || true; wait "${server[$n]}" 2>/dev/null || true; done
  # wake-ups per second per thread: threads present at both reads, by name (same names summed)
  for n in "${names[@]}"; do
    join <(awk '{ a[$1] += $2 } END { for (k in a) print k, a[k] }' "$work/s.$n.0" | sort) \
         <(awk '{ a[$1] += $2 } END { for (k in a) print k, a[k] }' "$work/s.$n.1" | sort) |
      awk -v s="$seconds" -v w="$n" '{ printf "%s %s %.0f\n", w, $1, ($3 - $2) / s }' >>"$work/wake"
  done
  unset proc server p0 x0
  printf . >&2
done
echo >&2
col() { awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }' "$work/rows"; }
list() { col "$1" | tr '\n' ' ' | sed 's/ $//; s/ /, /g'; }
declare -A med xmed
for n in "${names[@]}"; do med[$n]=$(col "$n" | median); xmed[$n]=$(col "x$n" | median); done
# per-run ratios demo / peer, then their median
ratios() { awk -v p="$1" '{ for (i = 1; i < NF; i++) { if ($i == "demo") d = $(i + 1); if ($i == p) q = $(i + 1) }
                              if (q > 0) printf "%.2f\n", d / q }' "$work/rows"; }
echo "| **Side by side, ${seconds} s x $runs runs, each on its own Xvfb ${screen}: $label, ${names[*]:1}; medians** | | | | | |"
for n in "${names[@]}"; do
  case $n in
    demo) what="CPU of the demo ($label)" ;;
    present_peer) what="CPU of present_peer (renderer + streaming texture, 800x600 frame per tick)" ;;
    surface_peer) what="CPU of surface_peer (one memset of the $([[ $mode == *x* ]] && echo "$mode" || echo 800x600) window surface per tick)" ;;
  esac
  echo "| $what | ${med[$n]} | % of one core | runs: $(list "$n") | | |"
done
for n in "${names[@]:1}"; do
  r=$(ratios "$n" | median)
  if [ "$n" = surface_peer ]; then
    goal=$([[ $mode == *x* ]] && echo 1.3 || echo 1.2)
    met=$(awk "BEGIN { print ($r <= $goal) ? \"yes\" : \"NO\" }")
    [[ $mode == *x* || $mode == 1 ]] || { goal="n/a"; met="n/a"; }
    echo "| ... demo / surface_peer (median of the runs' ratios) | $r | x | runs: $(ratios "$n" | tr '\n' ' ' | sed 's/ $//; s/ /, /g') | <= $goal x | $met |"
  else
    echo "| ... demo / $n (median of the runs' ratios) | $r | x | runs: $(ratios "$n" | tr '\n' ' ' | sed 's/ $//; s/ /, /g') | | |"
  fi
done
for n in "${names[@]}"; do
  echo "| CPU of the X server serving $n | ${xmed[$n]} | % of one core | runs: $(list "x$n") | | |"
done
for n in "${names[@]}"; do
  total=$(awk -v w="$n" '$1 == w { t[$2] += $3; n[$2]++ } END { s = 0; for (k in t) s += t[k] / n[k]; printf "%.0f", s }' "$work/wake")
  per=$(awk -v w="$n" '$1 == w { t[$2] += $3; n[$2]++ } END { for (k in t) printf "%s %.0f; ", k, t[k] / n[k] }' "$work/wake" | sed 's/; $//')
  echo "| wake-ups per second, $n, all threads | $total | 1/s | per thread (mean of runs): $per | | |"
done
