#!/usr/bin/env bash
# Installs the Debian packages the demo needs to build and run (and, with --tests, to test):
# only what is missing, with apt-get (as root, or through sudo).
set -euo pipefail

packages=(build-essential cmake pkg-config libsdl2-dev libx11-dev libmpg123-dev libpng-dev)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(libgtest-dev libbenchmark-dev xvfb xdotool imagemagick x11-utils xfonts-base
             clang libclang-rt-14-dev ffmpeg libxfixes-dev locales)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
