#!/usr/bin/env bash
# Makes sure the tools and libraries the demo needs to build (and, with --tests, to test) are
# there. Each need is checked first (a command on PATH, a pkg-config module, a file); when all
# are met nothing is installed. Otherwise the missing ones are installed with apt-get, dnf or
# pacman (as root, or through sudo); on any other system the script lists them and stops.
# Options, any together: --tests, --web (emscripten), --web-tests (the browsers). Exits 0 when
# every need is met (before or once installed), 1 when one is not, 2 for an unknown option.
set -euo pipefail

# One need per line: "how to check | Debian package | Fedora package | Arch package".
# Checks: cmd:NAME (on PATH), pc:MODULE (pkg-config finds it), file:PATH, fuzzer: (clang's
# libFuzzer runtime), fonts: (the X server's core fonts). "-": the distribution has no package.
build_needs=(
  "cmd:c++|build-essential|gcc-c++|gcc"
  "cmd:make|build-essential|make|make"
  "cmd:cmake|cmake|cmake|cmake"
  "cmd:pkg-config|pkg-config|pkgconf-pkg-config|pkgconf"
  "pc:sdl2|libsdl2-dev|SDL2-devel|sdl2"
  "pc:libmpg123|libmpg123-dev|mpg123-devel|mpg123"
  "pc:libpng|libpng-dev|libpng-devel|libpng"
  "pc:x11|libx11-dev|libX11-devel|libx11"
)
test_needs=(
  "pc:gtest_main|libgtest-dev|gtest-devel|gtest"
  "pc:benchmark|libbenchmark-dev|google-benchmark-devel|benchmark"
  "pc:xfixes|libxfixes-dev|libXfixes-devel|libxfixes"
  "cmd:Xvfb|xvfb|xorg-x11-server-Xvfb|xorg-server-xvfb"
  "cmd:xdotool|xdotool|xdotool|xdotool"
  "cmd:import|imagemagick|ImageMagick|imagemagick"
  "cmd:xdpyinfo|x11-utils|xdpyinfo|xorg-xdpyinfo"
  "fonts:|xfonts-base|xorg-x11-fonts-misc|xorg-fonts-misc"
  "cmd:clang|clang|clang|clang"
  "cmd:clang-format|clang-format|clang-tools-extra|clang"
  "fuzzer:|libclang-rt-14-dev|compiler-rt|compiler-rt"
  "cmd:objdump|binutils|binutils|binutils"
  "cmd:groff|groff-base|groff-base|groff"
  "cmd:file|file|file|file"
  "cmd:dpkg-shlibdeps|dpkg-dev|-|-"
  "cmd:lintian|lintian|-|-"
  "cmd:desktop-file-validate|desktop-file-utils|desktop-file-utils|desktop-file-utils"
  "cmd:appstreamcli|appstream|appstream|appstream"
  "cmd:ffmpeg|ffmpeg|ffmpeg-free|ffmpeg"
  "cmd:ffprobe|ffmpeg|ffmpeg-free|ffmpeg"
  "cmd:localedef|locales|glibc-locale-source|glibc"
  "cmd:pulseaudio|pulseaudio|pulseaudio|pulseaudio"
  "cmd:weston|weston|weston|weston"
  "cmd:weston-screenshooter|weston|weston|weston"
  "cmd:Xwayland|xwayland|xorg-x11-server-Xwayland|xorg-xwayland"
  "cmd:pipewire|pipewire|pipewire|pipewire"
  "cmd:wireplumber|wireplumber|wireplumber|wireplumber"
  "cmd:pipewire-pulse|pipewire-pulse|pipewire-pulseaudio|pipewire-pulse"
  "cmd:pactl|pulseaudio-utils|pulseaudio-utils|libpulse"
  "cmd:parec|pulseaudio-utils|pulseaudio-utils|libpulse"
  "cmd:dbus-daemon|dbus|dbus|dbus"
)
# The web edition: emscripten to build it (web/build.sh); the three engines (Chromium, Firefox
# ESR, WebKitGTK's driver with its MiniBrowser), an X server (and xdotool, which gives the
# MiniBrowser the keyboard focus there) and a sound server for them, Node.js and npm for its
# browser tests (web/test.sh).
web_needs=(
  "cmd:emcc|emscripten|emscripten|emscripten"
)
web_test_needs=(
  "cmd:chromium|chromium|chromium|chromium"
  "cmd:firefox-esr|firefox-esr|-|-"
  "cmd:WebKitWebDriver|webkit2gtk-driver|-|-"
  "cmd:Xvfb|xvfb|xorg-x11-server-Xvfb|xorg-server-xvfb"
  "cmd:xdotool|xdotool|xdotool|xdotool"
  "cmd:pulseaudio|pulseaudio|pulseaudio|pulseaudio"
  "cmd:node|nodejs|nodejs|nodejs"
  "cmd:npm|npm|nodejs-npm|npm"
)
needs=("${build_needs[@]}")
for flag in "$@"; do
  case $flag in
    --tests) needs+=("${test_needs[@]}") ;;
    --web) needs+=("${web_needs[@]}") ;;
    --web-tests) needs+=("${web_test_needs[@]}") ;;
    *) echo "usage: scripts/setup.sh [--tests] [--web] [--web-tests]" >&2; exit 2 ;;
  esac
done

# True when the need described by check ("kind:what") is met on this machine.
met() {
  local kind=${1%%:*} what=${1#*:}
  case $kind in
    cmd) command -v "$what" >/dev/null 2>&1 ;;
    pc) command -v pkg-config >/dev/null 2>&1 && pkg-config --exists "$what" ;;
    file) [[ -e $what ]] ;;
    fuzzer)
      command -v clang >/dev/null 2>&1 &&
        [[ -e $(clang -print-file-name="libclang_rt.fuzzer-$(uname -m).a") ||
           -e $(clang -print-file-name=libclang_rt.fuzzer.a) ]] ;;
    fonts)
      local d
      for d in /usr/share/fonts/X11/misc /usr/share/X11/fonts/misc /usr/share/fonts/misc; do
        [[ -e $d/fonts.dir ]] && return 0
      done
      return 1 ;;
  esac
}

# The need in words, for the list printed where nothing can install it.
describe() {
  case $1 in
    cmd:*) echo "the command ${1#cmd:}" ;;
    pc:*) echo "the library ${1#pc:} (with its pkg-config file)" ;;
    file:*) echo "the file ${1#file:}" ;;
    fuzzer:) echo "clang's libFuzzer runtime" ;;
    fonts:) echo "the X server's misc core fonts" ;;
  esac
}

missing=()
for need in "${needs[@]}"; do
  met "${need%%|*}" || missing+=("$need")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

# Column of the package table for this system's installer.
if command -v apt-get >/dev/null 2>&1; then
  installer=apt-get column=2
elif command -v dnf >/dev/null 2>&1; then
  installer=dnf column=3
elif command -v pacman >/dev/null 2>&1; then
  installer=pacman column=4
else
  echo "setup: missing, and no apt-get, dnf or pacman to install them with:" >&2
  for need in "${missing[@]}"; do
    IFS='|' read -r check deb fedora arch <<<"$need"
    echo "  $(describe "$check") (Debian: $deb, Fedora: $fedora, Arch: $arch)" >&2
  done
  echo "setup: install these, then run this again (README: \"Building by hand\")" >&2
  exit 1
fi

packages=() unavailable=()
for need in "${missing[@]}"; do
  IFS='|' read -r -a fields <<<"$need"
  package=${fields[$((column - 1))]}
  # the fuzzer runtime goes with the installed clang's version
  if [[ $installer == apt-get && $package == libclang-rt-*-dev ]] && command -v clang >/dev/null 2>&1; then
    package="libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
  fi
  if [[ $package == - ]]; then
    unavailable+=("${fields[0]#*:}")
  elif [[ " ${packages[*]-} " != *" $package "* ]]; then
    packages+=("$package")
  fi
done
if [[ ${#unavailable[@]} -gt 0 ]]; then
  echo "setup: no $installer package for ${unavailable[*]}; the tests that need them are skipped" >&2
fi
[[ ${#packages[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install: ${packages[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "setup: installing ${packages[*]}" >&2
case $installer in
  apt-get)
    export DEBIAN_FRONTEND=noninteractive
    # wait for another apt-get or dpkg (a second build's setup, say) instead of failing at once
    lock=(-o DPkg::Lock::Timeout=600)
    "${sudo[@]}" apt-get "${lock[@]}" update -q
    "${sudo[@]}" apt-get "${lock[@]}" install -y -q --no-install-recommends "${packages[@]}" ;;
  dnf) "${sudo[@]}" dnf install -y "${packages[@]}" ;;
  pacman) "${sudo[@]}" pacman -S --needed --noconfirm "${packages[@]}" ;;
esac
