#!/usr/bin/env bash
# RenderFrame as each cross build compiles it, side by side with the native Linux build, in one
# run: the drawing core alone (tools/coreframes) built with this machine's gcc, with Debian's
# mingw-w64 gcc (run under wine) and with Debian's arm64 cross gcc (run under qemu-user), each
# drawing frames 1..FRAMES of seed 99, ROUNDS times a run. The runs alternate (Linux, wine, qemu)
# RUNS times, so that the three share the same stretch of machine time. Prints every round's
# microseconds a frame, then for each build the median and the fastest round and their ratios to
# the Linux build's. Wine runs the Windows build's own machine code (the same gcc version, the
# same flags), so its ratio should be close to 1.0 x; qemu translates every arm64 instruction
# and arm64's 128-bit long double is computed in software, so its figure is emulation only and
# says nothing of an arm64 board's own speed. A toolchain that is missing leaves its build out
# and says which script installs it (scripts/cross.sh windows-core, scripts/cross.sh arm64).
# Builds in build-cross/bench/. Usage: bench/cross_bench.sh [FRAMES] [ROUNDS] [RUNS]
# (default 3000 5 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
frames=${1:-3000} rounds=${2:-5} runs=${3:-3}
jobs=${TINDROVA_JOBS:-$(nproc)}
out=$root/build-cross/bench

# build NAME [CMAKE_ARGS...]: coreframes in $out/NAME.
build() {
  local name=$1
  shift
  configure cross_bench -S "$root/tools/coreframes" -B "$out/$name" -DCMAKE_BUILD_TYPE=Release "$@"
  build_quietly cross_bench "$out/$name" -j"$jobs"
}

names=(linux) commands=("$out/linux/coreframes")
build linux
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  build windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-windows-x86_64.cmake"
  work=$(mktemp -d)
  export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
  wine "$out/windows/coreframes.exe" time 10 99 1 >/dev/null 2>&1  # the prefix, made before timing
  names+=(windows) commands+=("wine $out/windows/coreframes.exe")
else
  echo "cross_bench: no Windows build: needs mingw-w64 and wine (scripts/cross.sh windows-core installs them)" >&2
fi
if command -v aarch64-linux-gnu-g++ >/dev/null && command -v qemu-aarch64 >/dev/null; then
  build arm64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-arm64.cmake"
  names+=(arm64) commands+=("qemu-aarch64 $out/arm64/coreframes")
else
  echo "cross_bench: no arm64 build: needs crossbuild-essential-arm64 and qemu-user (scripts/cross.sh arm64 installs them)" >&2
fi

declare -A rounds_of
for ((run = 1; run <= runs; ++run)); do
  for i in "${!names[@]}"; do
    # shellcheck disable=SC2086  # the emulator and the program, as words
    rounds_of[${names[i]}]+=" $(${commands[i]} time "$frames" 99 "$rounds" 2>/dev/null | tr -d '\r' | tr '\n' ' ')"
  done
done

label() {
  case $1 in
    linux) echo "Linux, native" ;;
    windows) echo "Windows build under wine" ;;
    arm64) echo "arm64 build under qemu-user (emulation only)" ;;
  esac
}
echo "RenderFrame, microseconds a frame, frames 1..$frames of seed 99: $runs runs of $rounds rounds each, alternating"
echo "$(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1); load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
for name in "${names[@]}"; do
  printf '%-46s %s\n' "$(label "$name"):" "${rounds_of[$name]# }"
done
echo
echo "| build | median | fastest round | median / Linux | fastest / Linux |"
echo "|---|---:|---:|---:|---:|"
for name in "${names[@]}"; do
  awk -v what="$(label "$name")" -v mine="${rounds_of[$name]}" -v base="${rounds_of[linux]}" '
    function sorted(s, a,   n, i, j, t) {
      n = split(s, a, " ")
      for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return n
    }
    function median(s,   a, n) { n = sorted(s, a); return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    function least(s,   a) { sorted(s, a); return a[1] }
    BEGIN {
      printf "| %s | %.1f us | %.1f us | %.2f x | %.2f x |\n", what, median(mine), least(mine),
        median(mine) / median(base), least(mine) / least(base)
    }'
done
