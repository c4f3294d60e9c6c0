#!/usr/bin/env bash
# Runs the drawing fuzzer for SECONDS (default 60) on a scratch copy of the seed corpus
# fuzz/corpus/, building it first when needed (fuzz/build.sh). Exits non-zero on any crash,
# sanitizer report, failed check or timeout; the failing input is left in the work folder it
# prints. Used by hand and by CI: fuzz/run.sh [SECONDS]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || (( seconds < 1 )); then
  echo "usage: fuzz/run.sh [SECONDS]" >&2
  exit 2
fi
build="${FUZZ_BUILD_DIR:-$here/build}"
"$here/build.sh" "$build"

work="$(mktemp -d "${TMPDIR:-/tmp}/draw_fuzzer.XXXXXX")"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$here"/corpus/* "$work/corpus/"
echo "run.sh: fuzzing for ${seconds}s in $work"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
(cd "$work" && "$build/draw_fuzzer" corpus -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/artifacts/") \
  >"$work/log.txt" 2>&1 || status=$?
tail -n 25 "$work/log.txt"
if (( status != 0 )) || compgen -G "$work/artifacts/*" >/dev/null; then
  echo "run.sh: FAILED (exit $status); log and failing input in $work" >&2
  ls -l "$work/artifacts" >&2
  exit 1
fi
echo "run.sh: no crash in ${seconds}s"
rm -rf "$work"
