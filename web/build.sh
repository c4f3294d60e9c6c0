#!/usr/bin/env bash
# Builds the web edition into OUTDIR (default build-web/site): index.html, page.js, page.css, the
# core and the web shell in WebAssembly twice (tindrova.js with tindrova.wasm for HTTP,
# tindrova-file.js with the module inside for file://), tindrova.mp3 and the icon
# tindrova.png (drawn by tools/makeicon, natively). The folder works as it is on a static web
# host or opened from the disk. Installs emscripten when missing (scripts/setup.sh --web).
# Usage: web/build.sh [OUTDIR]. Called by web/test.sh and by hand.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build-web/site}")
"$root/scripts/setup.sh" --web

# emscripten's JavaScript optimizer runs under the `node` on PATH and loads acorn, which
# Debian's node-acorn installs where only Debian's own node looks: point NODE_PATH there.
acorn=$(dpkg -L node-acorn 2>/dev/null | grep -m1 '/acorn/package\.json$' || true)
if [[ -n $acorn ]]; then
  export NODE_PATH="$(dirname "$(dirname "$acorn")")${NODE_PATH:+:$NODE_PATH}"
fi

. "$root/scripts/lib.sh"

wasm="$root/build-web/wasm"
quietly web/build.sh configuring emcmake cmake -S "$root/web" -B "$wasm" -DCMAKE_BUILD_TYPE=Release
cmake --build "$wasm" -j2

# the icon, drawn from a frame of the demo by the native icon tool
native="$root/build-web/native"
configure web/build.sh -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release -DTINDROVA_TESTS=OFF -DTINDROVA_BENCH=OFF
cmake --build "$native" -j2 --target icons

mkdir -p "$out"
cp "$root/web/index.html" "$root/web/page.js" "$root/web/page.css" "$wasm/tindrova.js" "$wasm/tindrova.wasm" "$wasm/tindrova-file.js" "$root/tindrova.mp3" "$out/"
cp "$native/icons/tindrova-48.png" "$out/tindrova.png"
bytes=$(($(stat -c %s "$out/page.js") + $(stat -c %s "$out/tindrova-file.js")))
echo "web/build.sh: site in $out (script and WebAssembly: $bytes bytes)"
