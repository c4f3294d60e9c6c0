#!/usr/bin/env bash
# Runs each libFuzzer target for SECONDS (default 60) on a scratch copy of its seed corpus: the
# drawing fuzzer on fuzz/corpus/, the music probe fuzzer on fuzz/corpus-music/. Builds them first
# in build-fuzz (clang, -DTINDROVA_FUZZ=ON; FUZZ_BUILD_DIR chooses another folder). Exits
# non-zero on any crash, sanitizer report, failed check or timeout; the failing input is left in
# the work folder it prints. Used by hand and by CI: fuzz/run.sh [SECONDS] [draw|music ...]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
. "$root/scripts/lib.sh"
seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || (( seconds < 1 )); then
  echo "usage: fuzz/run.sh [SECONDS] [draw|music ...]" >&2
  exit 2
fi
shift $(( $# > 0 ? 1 : 0 ))
which=("$@")
[[ ${#which[@]} -gt 0 ]] || which=(draw music)
cxx="${CXX:-clang++}"
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "run.sh: $cxx not found (apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
configure fuzz/run.sh -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTINDROVA_FUZZ=ON -DTINDROVA_TESTS=OFF -DTINDROVA_BENCH=OFF
build_quietly fuzz/run.sh "$build" -j2 --target draw_fuzzer music_probe_fuzzer

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for name in "${which[@]}"; do
  case $name in
    draw) fuzzer=draw_fuzzer corpus=corpus max_len=4096 ;;
    music) fuzzer=music_probe_fuzzer corpus=corpus-music max_len=200000 ;;
    *) echo "run.sh: no fuzzer '$name' (draw, music)" >&2; exit 2 ;;
  esac
  work="$(mktemp -d "${TMPDIR:-/tmp}/$fuzzer.XXXXXX")"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$here/$corpus"/* "$work/corpus/"
  echo "run.sh: $fuzzer for ${seconds}s in $work"
  status=0
  (cd "$work" && "$build/fuzz/$fuzzer" corpus -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$work/artifacts/") \
    >"$work/log.txt" 2>&1 || status=$?
  tail -n 25 "$work/log.txt"
  if (( status != 0 )) || compgen -G "$work/artifacts/*" >/dev/null; then
    echo "run.sh: $fuzzer FAILED (exit $status); log and failing input in $work" >&2
    ls -l "$work/artifacts" >&2
    exit 1
  fi
  echo "run.sh: $fuzzer: no crash in ${seconds}s"
  rm -rf "$work"
done
