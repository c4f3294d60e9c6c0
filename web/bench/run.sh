#!/usr/bin/env bash
# The web edition's benchmarks: builds the site (web/build.sh), the native half of the frame
# benchmark (web/ configured without emscripten) and the native demo, then prints one markdown
# table (web/bench/bench.js): WebAssembly against native RenderFrame, answer to first frame,
# and the page's CPU against the native demo's; then web/bench/display.js: the page's CPU at two
# sizes and the picture - music offset over the whole tune, at full speed and with a 4x slower
# CPU. About eight minutes; the demo part needs Xvfb.
# Usage: web/bench/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/setup.sh" --web --web-tests
"$root/web/build.sh" "$root/build-web/site" >&2
cmake --build "$root/build-web/native" -j2 --target tindrova >&2
cmake -S "$root/web" -B "$root/build-web/native-bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build-web/native-bench" -j2 >&2
(cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error >&2)
cd "$root/web"
TINDROVA_SITE="$root/build-web/site" TINDROVA_NATIVE="$root/build-web/native/tindrova" \
  FRAMES_NATIVE="$root/build-web/native-bench/frames_native" node bench/bench.js
# the page's CPU at 800 x 600 and full-screen 1920 x 1080, the picture - music offset over the tune
TINDROVA_SITE="$root/build-web/site" node bench/display.js
