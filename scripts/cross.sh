#!/usr/bin/env bash
# Cross-builds the demo on Debian 12 (amd64) for another system, installing what it needs with
# apt-get first (as root, or through sudo):
#   scripts/cross.sh [--tests] arm64 [OUTDIR]     (default OUTDIR build-cross/arm64)
#     Debian's cross compiler and the arm64 libraries through multiarch; writes the program
#     (OUTDIR/tindrova) and its Debian package (OUTDIR/tindrova_<version>_arm64.deb). With
#     --tests it also builds the tests that need no display or sound device and runs them under
#     qemu-user, several at once (CTest label "offline"), with the frames compared with the amd64
#     program's (TINDROVA_HOST_PROGRAM, default build/tindrova, built in build-cross/host when
#     missing) and the package's contents (label "arm64").
#   scripts/cross.sh [--tests] windows [OUTDIR]   (default build-cross/windows)
#     Debian's mingw-w64 gcc (posix threads) and the libraries scripts/windows-deps.sh builds from
#     Debian's source packages (cached outside the checkout); writes the program's folder
#     (OUTDIR/stage) and OUTDIR/tindrova-<version>-windows-x86_64.zip. With --tests it runs the
#     program under wine against the Linux one (TINDROVA_HOST_PROGRAM, default one built in
#     build-cross/host; tests/windows_program.sh, its sound rows through TINDROVA_SOUND_CHECK,
#     default build/tests/sound_check, else one built in build-cross/host, held to a plain SDL
#     player built for Windows beside the program, wine_sound_peer.exe). The icons are drawn
#     by a makeicon built for this machine: TINDROVA_HOST_MAKEICON, or one built in
#     build-cross/host.
#   scripts/cross.sh [--tests] windows-core [OUTDIR]   (default build-cross/windows-core)
#     Debian's mingw-w64 gcc (posix threads) and wine; builds the drawing core alone as a Windows
#     command-line program (OUTDIR/coreframes.exe, tools/coreframes). With --tests it compares
#     its frames under wine with the Linux program's (tests/windows_core_frames.sh, the same
#     table as arm64's). bench/cross_bench.sh times the same program under wine and qemu-user.
# Builds use TINDROVA_JOBS jobs (default: the number of cores), and so do the tests under qemu.
# Called by .ci/run (--tests windows, --tests arm64) and by hand.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"

usage() { echo "usage: scripts/cross.sh [--tests] arm64|windows|windows-core [OUTDIR]" >&2; exit 2; }
tests=OFF
if [[ ${1:-} == --tests ]]; then tests=ON; shift; fi
[[ $# -ge 1 && $# -le 2 ]] || usage
target=$1
out=$(realpath -m "${2:-$root/build-cross/$target}")
jobs=${TINDROVA_JOBS:-$(nproc)}

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "cross: need root (or sudo) to install packages" >&2; exit 1; }
  sudo=(sudo)
fi
lock=(-o DPkg::Lock::Timeout=600)

# True when every Debian package named is installed (NAME:ARCH; NAME for this machine's own
# architecture or "all", whatever other architectures hold).
installed() {
  local p native
  native=$(dpkg --print-architecture)
  for p in "$@"; do
    if [[ $p == *:* ]]; then
      [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == "install ok installed" ]] || return 1
    else
      dpkg-query -W -f='${Status} ${Architecture}\n' "$p" 2>/dev/null |
        grep -qE "^install ok installed ($native|all)\$" || return 1
    fi
  done
}

# apt_install PACKAGE...: installs the ones that are missing.
apt_install() {
  local missing=() p
  for p in "$@"; do installed "$p" || missing+=("$p"); done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  echo "cross: installing ${missing[*]}"
  "${sudo[@]}" apt-get "${lock[@]}" update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
}

case $target in
  arm64)
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
      echo "cross: adding arm64 to dpkg's architectures (multiarch)"
      "${sudo[@]}" dpkg --add-architecture arm64
      "${sudo[@]}" apt-get "${lock[@]}" update -q
    fi
    needs=(crossbuild-essential-arm64 qemu-user cmake pkg-config dpkg-dev file
           libsdl2-dev:arm64 libmpg123-dev:arm64 libpng-dev:arm64 libx11-dev:arm64)
    [[ $tests == ON ]] && needs+=(libgtest-dev:arm64 lintian)
    apt_install "${needs[@]}"
    targets=(tindrova icons)
    host_args=()
    if [[ $tests == ON ]]; then
      host=${TINDROVA_HOST_PROGRAM:-$root/build/tindrova}
      if [[ ! -x $host ]]; then
        configure cross.sh -S "$root" -B "$root/build-cross/host" -DCMAKE_BUILD_TYPE=Release
        build_quietly cross.sh "$root/build-cross/host" -j"$jobs" --target tindrova
        host=$root/build-cross/host/tindrova
      fi
      host_args=(-DTINDROVA_HOST_PROGRAM="$(realpath "$host")")
      targets+=(scene_tests png_tests render_tests music_file_tests)
    fi
    # the package holds the program and the icons; the tests' programs are built only when asked
    configure cross.sh -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-arm64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE=arm64 \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DTINDROVA_TESTS=$tests -DTINDROVA_BENCH=OFF "${host_args[@]}"
    cmake --build "$out" -j"$jobs" --target "${targets[@]}"
    # dpkg-shlibdeps reads the arm64 program and finds its libraries in the arm64 folders
    (cd "$out" && DEB_HOST_ARCH=arm64 quietly cross.sh packaging cpack -G DEB)
    deb=$(ls "$out"/tindrova_*_arm64.deb)
    echo "cross.sh: $out/tindrova and $deb"
    if [[ $tests == ON ]]; then
      echo "== arm64 under qemu-user: the tests that need no display or sound device"
      # Left out under the emulator, each for a reason of the emulator's (they run in the amd64
      # suite): the program copied to another folder (Relocated: the copy is the script that
      # hands the program to qemu, not the program), real-time playback against wall-clock
      # limits (Program/MusicFiles: qemu's start-up alone takes seconds on a busy machine), and
      # the progress line a render slower than a few seconds prints where two tests want silence
      # (TwoRunsIntoOneFolder, RawVideoWaitsForASlowReader).
      left_out='^(Relocated\.|Program/MusicFiles\.|OfflineRender\.(TwoRunsIntoOneFolderAtOnceBothFinish|RawVideoWaitsForASlowReaderOnANonBlockingPipe)$)'
      echo "   left out under the emulator: $left_out"
      (cd "$out" && ctest -L offline -E "$left_out" -j "$jobs" --output-on-failure)
    fi
    ;;
  windows)
    needs=(mingw-w64 cmake pkg-config dpkg-dev patch make build-essential libsdl2-dev libmpg123-dev
           libpng-dev)
    [[ $tests == ON ]] && needs+=(wine wine64 xvfb xdotool x11-utils imagemagick file pulseaudio
                                  pulseaudio-utils libgtest-dev libx11-dev)
    apt_install "${needs[@]}"
    deps=$("$root/scripts/windows-deps.sh" | tail -n 1)
    # the icons are drawn at build time, by a makeicon built for this machine
    makeicon=${TINDROVA_HOST_MAKEICON:-$root/build-cross/host/tools/makeicon/makeicon}
    host_targets=()
    [[ -n ${TINDROVA_HOST_MAKEICON:-} ]] || host_targets+=(makeicon)
    [[ $tests == ON && -z ${TINDROVA_HOST_PROGRAM:-} ]] && host_targets+=(tindrova)
    # the wine sound rows compare the recording with the tune through the tests' sound checker
    sound_check=${TINDROVA_SOUND_CHECK:-$root/build/tests/sound_check}
    host_tests=OFF
    if [[ $tests == ON && ! -x $sound_check ]]; then
      host_targets+=(sound_check) host_tests=ON
      sound_check=$root/build-cross/host/tests/sound_check
    fi
    if [[ ${#host_targets[@]} -gt 0 ]]; then
      configure cross.sh -S "$root" -B "$root/build-cross/host" -DCMAKE_BUILD_TYPE=Release \
        -DTINDROVA_TESTS=$host_tests -DTINDROVA_BENCH=OFF
      build_quietly cross.sh "$root/build-cross/host" -j"$jobs" --target "${host_targets[@]}"
    fi
    configure cross.sh -S "$root" -B "$out/build" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-windows-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DTINDROVA_WINDOWS_DEPS="$deps" \
      -DTINDROVA_HOST_MAKEICON="$(realpath "$makeicon")"
    build_quietly cross.sh "$out/build" -j"$jobs" --target tindrova
    # the plain player the sound rows under wine are held to (not in the zip)
    [[ $tests == ON ]] && build_quietly cross.sh "$out/build" -j"$jobs" --target wine_sound_peer
    rm -rf "$out/stage"
    quietly cross.sh installing cmake --install "$out/build" --prefix "$out/stage" --strip
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/build/CMakeCache.txt")
    name=tindrova-$version-windows-x86_64
    rm -rf "$out/$name" "$out/$name.zip"
    cp -r "$out/stage" "$out/$name"
    (cd "$out" && cmake -E tar cf "$name.zip" --format=zip "$name")
    rm -rf "$out/$name"
    echo "cross.sh: $out/$name.zip"
    if [[ $tests == ON ]]; then
      linux=${TINDROVA_HOST_PROGRAM:-$root/build-cross/host/tindrova}
      echo "== Windows (wine): the program against the Linux one"
      TINDROVA_SOUND_CHECK=$sound_check TINDROVA_WINE_PEER=$out/build/wine_sound_peer.exe \
        "$root/tests/windows_program.sh" "$linux" "$out/$name.zip"
    fi
    ;;
  windows-core)
    apt_install mingw-w64 wine wine64 cmake
    configure cross.sh -S "$root/tools/coreframes" -B "$out" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-windows-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
    build_quietly cross.sh "$out" -j"$jobs"
    echo "cross.sh: $out/coreframes.exe"
    if [[ $tests == ON ]]; then
      linux=${TINDROVA_HOST_PROGRAM:-$root/build/tindrova}
      if [[ ! -x $linux ]]; then
        configure cross.sh -S "$root" -B "$root/build-cross/host" -DCMAKE_BUILD_TYPE=Release
        build_quietly cross.sh "$root/build-cross/host" -j"$jobs" --target tindrova
        linux=$root/build-cross/host/tindrova
      fi
      echo "== Windows (wine): the drawing core's frames against the Linux program's"
      "$root/tests/windows_core_frames.sh" "$linux" "$out/coreframes.exe"
    fi
    ;;
  *) usage ;;
esac
