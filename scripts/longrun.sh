#!/usr/bin/env bash
# Long offline runs: FRAMES frames (default 1,000,000) for each SEED (default 1 2 3 4), writing
# only every 100,000th frame, with the given build's program (default: the sanitizer build, so
# any out-of-bounds access or undefined behaviour stops the run). Prints frames, seconds and the
# outcome per seed. Usage: scripts/longrun.sh [FRAMES] [BUILD_DIR] [SEED...]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
frames=${1:-1000000}
build=${2:-build-asan}
shift $(( $# > 2 ? 2 : $# ))
seeds=("$@")
[[ ${#seeds[@]} -gt 0 ]] || seeds=(1 2 3 4)
if [[ ! -x $build/tindrova ]]; then
  configure longrun -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINDROVA_SANITIZE=ON -DTINDROVA_BENCH=OFF
  build_quietly longrun "$build" -j"$(nproc)" --target tindrova
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for seed in "${seeds[@]}"; do
  start=$(date +%s.%N)
  if ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$build/tindrova" --render "$frames" --every 100000 --seed "$seed" --out "$out/$seed" 2>"$out/log"; then
    result="ok, $(ls "$out/$seed" | wc -l) frames written"
  else
    result="FAILED: $(tail -n 20 "$out/log")"
    status=1
  fi
  printf 'longrun: seed %s: %s frames in %.1f s: %s\n' "$seed" "$frames" "$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { print a - b }')" "$result"
done
exit $status
