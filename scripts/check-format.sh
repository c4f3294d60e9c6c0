#!/usr/bin/env bash
# Checks that every C and C++ file keeps the layout of the root .clang-format: prints each file
# clang-format would change and exits 1 when there is one. Run by CTest (format_check);
# `--self-test` plants a badly laid out file in a scratch copy and fails unless it is caught.
# Usage: scripts/check-format.sh [SOURCE_ROOT]   |   scripts/check-format.sh --self-test [SOURCE_ROOT]
set -euo pipefail

files() {
  find "$1/src" "$1/tests" "$1/bench" "$1/tools" "$1/fuzz" "$1/web" \
    -name node_modules -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0
}

check() {
  local root=$1 bad=0 file
  while IFS= read -r -d '' file; do
    if ! clang-format --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
      echo "check-format: ${file#"$root"/} is not laid out as .clang-format says (clang-format -i fixes it)"
      bad=1
    fi
  done < <(files "$root")
  return $bad
}

if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (scripts/setup.sh --tests installs it)" >&2
  exit 1
fi

if [[ ${1:-} == --self-test ]]; then
  root=$(cd "${2:-$(dirname "$0")/..}" && pwd)
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/src/core"
  for d in tests bench tools fuzz web; do mkdir -p "$scratch/$d"; done
  cp "$root/.clang-format" "$scratch/"
  printf '// A tidy file.\nint Tidy(int a) { return a + 1; }\n' > "$scratch/src/core/tidy.cpp"
  if ! check "$scratch" >/dev/null; then
    echo "check-format self-test: a tidy file was reported"
    exit 1
  fi
  printf '// An untidy file.\nint  Untidy( int a ){return a+1;}\n' > "$scratch/src/core/untidy.cpp"
  if out=$(check "$scratch"); then
    echo "check-format self-test: an untidy file went unreported"
    exit 1
  fi
  if [[ $out != *src/core/untidy.cpp* || $out == *src/core/tidy.cpp* ]]; then
    echo "check-format self-test: the report named the wrong files: $out"
    exit 1
  fi
  echo "check-format self-test: the untidy file was caught"
  exit 0
fi

check "$(cd "${1:-$(dirname "$0")/..}" && pwd)"
