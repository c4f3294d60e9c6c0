#!/usr/bin/env bash
# Builds the drawing fuzzer (fuzz/draw_fuzzer.cpp with the scene, the raster, the font and the
# display layer they draw through) with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, straight from the sources.
# Usage: fuzz/build.sh [OUTPUT_DIR]   (default fuzz/build). Called by fuzz/run.sh and by hand.
# Needs clang++, libclang-rt-14-dev and SDL2's development files (pkg-config sdl2); does nothing
# when the fuzzer is newer than all its sources.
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

# Up to date when newer than every source, header and this script.
if [[ -x "$target" ]]; then
  newer="$(find "$root/src" "$here" "$inc" -newer "$target" \
             \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' -o -name 'build.sh' \) \
             -not -path "$out/*" -print -quit)"
  [[ -z "$newer" ]] && exit 0
fi

common=(-std=c++17 -g -O1 -Wall -Wextra -fno-omit-frame-pointer -fno-sanitize-recover=all
        -I"$root/src" -I"$gen")
full=(-fsanitize=fuzzer,address,undefined -fno-sanitize=vptr)
sources=("$root/src/core/scene.cpp" "$root/src/core/raster.cpp" "$root/src/core/polychar.cpp"
         "$root/src/core/mathutil.cpp" "$root/src/core/random.cpp" "$root/src/core/surface.cpp")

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
"$cxx" "${common[@]}" "${full[@]}" "${objs[@]}" -o "$target.tmp"
mv "$target.tmp" "$target"
echo "build.sh: built $target"
