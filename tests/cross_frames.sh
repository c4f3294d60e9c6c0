#!/usr/bin/env bash
# The cross-built program's frames against the host's, byte for byte, for a table of seeds and
# frames: early frames, mid-demo ones, and frames past 10,000 (every ball has fallen, shrunk and
# come back at the top in a new colour many times by then, so the respawns' random draws are in
# them). Each program draws frames 1..N and writes frame 1 and frame N as PNG (--every N-1);
# frame N's files must be equal, as must the raw video of the first 300 frames (--out -).
# Usage: tests/cross_frames.sh HOST_PROGRAM CROSS_COMMAND...   (e.g. qemu-aarch64 build/tindrova)
set -euo pipefail
[[ $# -ge 2 ]] || { echo "usage: tests/cross_frames.sh HOST_PROGRAM CROSS_COMMAND..." >&2; exit 2; }
host=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
table=("1 2" "7 600" "12345 3001" "3735928559 10001")
failed=0
for row in "${table[@]}"; do
  read -r seed frame <<<"$row"
  name=$(printf 'frame-%06d.png' "$frame")
  "$host" --render "$frame" --every $((frame - 1)) --seed "$seed" --out "$work/host-$seed" 2>/dev/null
  "$@" --render "$frame" --every $((frame - 1)) --seed "$seed" --out "$work/cross-$seed" 2>/dev/null
  if cmp -s "$work/host-$seed/$name" "$work/cross-$seed/$name"; then
    echo "seed $seed frame $frame: identical"
  else
    echo "seed $seed frame $frame: DIFFERENT (or missing)" >&2
    failed=1
  fi
done
# raw video: every byte of 300 frames
if cmp <("$host" --render 300 --seed 99 --out - 2>/dev/null) <("$@" --render 300 --seed 99 --out - 2>/dev/null); then
  echo "seed 99 frames 1..300 as raw video: identical"
else
  failed=1
fi
exit $failed
