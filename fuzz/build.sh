#!/usr/bin/env bash
# Builds the drawing fuzzer (fuzz/draw_fuzzer.cpp with the raster, the font and the scene) with
# clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, straight from the sources.
# Usage: fuzz/build.sh [OUTPUT_DIR]   (default fuzz/build). Called by fuzz/run.sh and by hand.
# Needs clang++ and libclang-rt-14-dev, nothing else; does nothing when the fuzzer is newer than
# all its sources.
#
# Unit1.cpp holds the main form and start-up besides the balls, so the fuzzer links only what
# it reaches, with section garbage collection. With lld (package lld) every file is fully
# instrumented and nothing else is needed. With the system linker the sanitizers' metadata would
# keep the whole unit alive, so Unit1.cpp then gets UndefinedBehaviorSanitizer only (its pixels
# are still read and written through the instrumented raster) and a stand-in display layer
# satisfies the raster's clear and present.
# FUZZ_NO_LLD=1 forces the second way.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
out="${1:-$here/build}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
cxx="${CXX:-clang++}"
target="$out/draw_fuzzer"

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "build.sh: $cxx not found (apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi

# The scroll text, embedded as the main build does it (cmake/embed.cmake); without cmake the
# same byte list is written with od.
gen="$out/generated"
inc="$gen/scrolltext_data.inc"
mkdir -p "$gen"
if [[ ! -f "$inc" || "$root/data/scrolltext.txt" -nt "$inc" ]]; then
  if command -v cmake >/dev/null 2>&1; then
    cmake -DINPUT="$root/data/scrolltext.txt" -DOUTPUT="$inc" -P "$root/cmake/embed.cmake"
  else
    { od -An -v -tx1 "$root/data/scrolltext.txt" | tr -s ' \n' '\n\n' | sed -n 's/^\(..\)$/0x\1,/p' \
        | tr -d '\n'; echo; } > "$inc.tmp"
    mv "$inc.tmp" "$inc"
  fi
fi

if [[ -z "${FUZZ_NO_LLD:-}" ]] && { command -v ld.lld || command -v ld.lld-14; } >/dev/null 2>&1; then
  flavour=lld
else
  flavour=system-ld
fi

# Up to date when built the same way and newer than every source, header and this script.
if [[ -x "$target" && "$(cat "$out/flavour" 2>/dev/null)" == "$flavour" ]]; then
  newer="$(find "$root/src" "$here" "$inc" -newer "$target" \
             \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' -o -name 'build.sh' \) \
             -not -path "$out/*" -print -quit)"
  [[ -z "$newer" ]] && exit 0
fi

common=(-std=c++17 -g -O1 -Wall -Wextra -fno-omit-frame-pointer -fno-sanitize-recover=all
        -ffunction-sections -fdata-sections -I"$root/src" -I"$gen")
full=(-fsanitize=fuzzer,address,undefined -fno-sanitize=vptr)
sources=("$root/src/raster.cpp" "$root/src/polychar.cpp"
         "$root/src/mathutil.cpp" "$root/src/platform/random.cpp")
link=(-Wl,--gc-sections)
if [[ "$flavour" == lld ]]; then
  full+=(-fsanitize-address-globals-dead-stripping)
  sources+=("$root/src/Unit1.cpp")
  link+=(-fuse-ld=lld)
else
  echo "build.sh: no lld; Unit1.cpp gets UndefinedBehaviorSanitizer only" >&2
  sources+=("$here/display_stub.cpp")
fi

# The harness itself gets no coverage instrumentation: its whole-surface checks would spend
# most of the time in comparison tracing, and what it decodes shows in the drawing code anyway.
echo "build.sh: compiling draw_fuzzer.cpp"
"$cxx" "${common[@]}" -fsanitize=address,undefined -fno-sanitize=vptr -c "$here/draw_fuzzer.cpp" \
  -o "$out/draw_fuzzer.o"
objs=("$out/draw_fuzzer.o")
for src in "${sources[@]}"; do
  obj="$out/$(basename "${src%.cpp}").o"
  echo "build.sh: compiling $(basename "$src")"
  "$cxx" "${common[@]}" "${full[@]}" -c "$src" -o "$obj"
  objs+=("$obj")
done
if [[ "$flavour" != lld ]]; then
  echo "build.sh: compiling Unit1.cpp"
  "$cxx" "${common[@]}" -fsanitize=undefined -fno-sanitize=vptr -c "$root/src/Unit1.cpp" \
    -o "$out/Unit1.o"
  objs+=("$out/Unit1.o")
fi
"$cxx" "${common[@]}" "${full[@]}" "${link[@]}" "${objs[@]}" -o "$target.tmp"
mv "$target.tmp" "$target"
echo "$flavour" > "$out/flavour"
echo "build.sh: built $target"
