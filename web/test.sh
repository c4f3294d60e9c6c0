#!/usr/bin/env bash
# The web edition's browser tests: installs what they need (emscripten, Chromium, Firefox ESR,
# WebKitGTK's driver, Xvfb, xdotool, PulseAudio, Node.js and npm through scripts/setup.sh; the drivers,
# playwright-core, puppeteer-core and selenium-webdriver, with npm ci from
# web/package-lock.json), builds the site (web/build.sh) and the native program its frames are
# compared with, then runs web/tests/ with node's test runner against Debian's headless
# Chromium (and, for a hidden tab, a headful one in a private Xvfb), headless Firefox ESR and
# WebKitGTK's MiniBrowser in a private Xvfb, every table in each engine. Called by
# .ci/run; prints node's summary ("# pass N", "# fail N").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --web --web-tests
"$root/web/build.sh" "$root/build-web/site"
# the native program, from the same release configuration build.sh made for the icon
cmake --build "$root/build-web/native" -j2 --target tindrova
(cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error)
cd "$root/web"
TINDROVA_SITE="$root/build-web/site" TINDROVA_NATIVE="$root/build-web/native/tindrova" \
  node --test --test-concurrency=1 tests/
