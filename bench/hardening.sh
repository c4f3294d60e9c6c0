#!/bin/bash
# What the hardening flags cost the frame: runs frame_bench from a build without them
# (-DTINDROVA_HARDEN=OFF) and from one with them (the default), alternately ROUNDS times, and
# prints markdown rows: RenderFrame against the memset floor (in cache and with the buffer
# flushed) in each build, as the medians over the rounds, and hardened / plain. The floor is the
# C library's memset, the same in both builds, so each run's ratio stands on its own against
# the machine's load. Usage: bench/hardening.sh PLAIN_BUILD HARDENED_BUILD [ROUNDS=5]
set -euo pipefail
plain=${1:?build folder made with -DTINDROVA_HARDEN=OFF -DTINDROVA_BENCH=ON}
hard=${2:?build folder made with -DTINDROVA_BENCH=ON}
rounds=${3:-5}
for b in "$plain" "$hard"; do
  [[ -x $b/bench/frame_bench ]] || { echo "hardening.sh: $b/bench/frame_bench missing" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The "N x floor" / "N x cold floor" figure of frame_bench's row that starts with $2, from file $1.
ratio() { awk -F'|' -v row="$2" '$2 ~ "^ *" row " *$" { split($5, f, " "); print f[1]; exit }' "$1"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for ((i = 1; i <= rounds; ++i)); do
  for kind in plain hard; do
    build=$plain
    [[ $kind == hard ]] && build=$hard
    "$build/bench/frame_bench" --rows >"$work/out" 2>/dev/null
    ratio "$work/out" "RenderFrame" >>"$work/$kind.warm"
    ratio "$work/out" "RenderFrame, buffer flushed from the caches first" >>"$work/$kind.cold"
    printf . >&2
  done
done
echo >&2
for which in warm cold; do
  p=$(median <"$work/plain.$which")
  h=$(median <"$work/hard.$which")
  label="RenderFrame / floor"
  [[ $which == cold ]] && label="RenderFrame / floor, buffer flushed first"
  echo "| $label, without hardening | $p | x | | | |"
  echo "| $label, hardened | $h | x | $(awk -v h="$h" -v p="$p" 'BEGIN { printf "%.3f", h / p }') hardened / plain | <= 1.03 | $(awk -v h="$h" -v p="$p" 'BEGIN { print (h / p <= 1.03) ? "yes" : "NO" }') |"
done
