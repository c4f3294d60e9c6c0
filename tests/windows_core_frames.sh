#!/usr/bin/env bash
# The drawing core built for Windows (coreframes.exe, mingw-w64) under wine against the Linux
# program, byte for byte, for a table of seeds and frames: early frames, mid-demo ones and one
# past 10,000 (every ball has fallen, shrunk and come back in a new colour many times by then).
# Wine runs in a private prefix made for the run and removed after it.
# Usage: tests/windows_core_frames.sh LINUX_PROGRAM COREFRAMES_EXE
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: tests/windows_core_frames.sh LINUX_PROGRAM COREFRAMES_EXE" >&2; exit 2; }
linux=$1 exe=$2
work=$(mktemp -d)
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
failed=0
for row in "1 2" "7 600" "12345 3001" "3735928559 10001"; do
  read -r seed frame <<<"$row"
  if ! wine "$exe" frame "$seed" "$frame" "$work/windows.raw" >/dev/null 2>&1; then
    echo "seed $seed frame $frame: coreframes.exe failed under wine" >&2
    failed=1
    continue
  fi
  "$linux" --render "$frame" --every $((frame - 1)) --seed "$seed" --out - 2>/dev/null | tail -c 1920000 >"$work/linux.raw"
  if [[ $(stat -c %s "$work/windows.raw") -eq 1920000 ]] && cmp -s "$work/linux.raw" "$work/windows.raw"; then
    echo "seed $seed frame $frame: Windows core identical to the Linux program"
  else
    echo "seed $seed frame $frame: DIFFERENT" >&2
    failed=1
  fi
done
exit $failed
