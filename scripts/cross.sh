#!/usr/bin/env bash
# Cross-builds the demo on Debian 12 (amd64) for another system, installing what it needs with
# apt-get first (as root, or through sudo):
#   scripts/cross.sh [--tests] arm64 [OUTDIR]     (default OUTDIR build-cross/arm64)
#     Debian's cross compiler and the arm64 libraries through multiarch; writes the program
#     (OUTDIR/tindrova) and its Debian package (OUTDIR/tindrova_<version>_arm64.deb). With
#     --tests it also builds the tests that need no display or sound device and runs them under
#     qemu-user (CTest label "offline"), with the frames compared with the amd64 program's
#     (TINDROVA_HOST_PROGRAM, default build/tindrova, built in build-cross/host when missing) and
#     the package's contents (label "arm64").
#   scripts/cross.sh [--tests] windows [OUTDIR]   (default build-cross/windows)
#     Debian's mingw-w64 gcc (posix threads) and the libraries scripts/windows-deps.sh builds from
#     Debian's source packages (cached outside the checkout); writes the program's folder
#     (OUTDIR/stage) and OUTDIR/tindrova-<version>-windows-x86_64.zip. With --tests it runs the
#     program under wine against the Linux one (tests/windows_program.sh).
#   scripts/cross.sh [--tests] windows-core [OUTDIR]   (default build-cross/windows-core)
#     Debian's mingw-w64 gcc (posix threads) and wine; builds the drawing core alone as a Windows
#     command-line program (OUTDIR/coreframes.exe, tools/coreframes). With --tests it compares
#     its frames under wine with the Linux program's (tests/windows_core_frames.sh, the same
#     table as arm64's) and prints RenderFrame's cost under wine beside the Linux build's.
# Called by .ci/run and by hand.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"

usage() { echo "usage: scripts/cross.sh [--tests] arm64|windows|windows-core [OUTDIR]" >&2; exit 2; }
tests=OFF
if [[ ${1:-} == --tests ]]; then tests=ON; shift; fi
[[ $# -ge 1 && $# -le 2 ]] || usage
target=$1
out=$(realpath -m "${2:-$root/build-cross/$target}")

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
        build_quietly cross.sh "$root/build-cross/host" -j2 --target tindrova
        host=$root/build-cross/host/tindrova
      fi
      host_args=(-DTINDROVA_HOST_PROGRAM="$(realpath "$host")")
      targets+=(scene_tests png_tests render_tests music_file_tests)
    fi
    # the package holds the program and the icons; the tests' programs are built only when asked
    configure cross.sh -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-arm64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE=arm64 \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DTINDROVA_TESTS=$tests -DTINDROVA_BENCH=OFF "${host_args[@]}"
    cmake --build "$out" -j2 --target "${targets[@]}"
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
      (cd "$out" && ctest -L offline -E "$left_out" --output-on-failure)
      echo "== RenderFrame under qemu-user, microseconds a frame (frames 1..300 of seed 99, 3 rounds):"
      echo "   emulation only, nothing like an arm64 board's own speed"
      configure cross.sh -S "$root/tools/coreframes" -B "$out/coreframes" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-arm64.cmake" -DCMAKE_BUILD_TYPE=Release
      build_quietly cross.sh "$out/coreframes" -j2
      echo "   $(qemu-aarch64 "$out/coreframes/coreframes" time 300 99 3 | tr '\n' ' ')"
    fi
    ;;
  windows)
    needs=(mingw-w64 cmake pkg-config dpkg-dev patch make build-essential libsdl2-dev libmpg123-dev
           libpng-dev)
    [[ $tests == ON ]] && needs+=(wine wine64 xvfb xdotool x11-utils imagemagick)
    apt_install "${needs[@]}"
    deps=$("$root/scripts/windows-deps.sh" | tail -n 1)
    # the icons are drawn at build time, by a makeicon built for this machine
    configure cross.sh -S "$root" -B "$root/build-cross/host" -DCMAKE_BUILD_TYPE=Release
    host_targets=(makeicon)
    [[ $tests == ON && -z ${TINDROVA_HOST_PROGRAM:-} ]] && host_targets+=(tindrova)
    build_quietly cross.sh "$root/build-cross/host" -j2 --target "${host_targets[@]}"
    configure cross.sh -S "$root" -B "$out/build" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-windows-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DTINDROVA_WINDOWS_DEPS="$deps" \
      -DTINDROVA_HOST_MAKEICON="$root/build-cross/host/tools/makeicon/makeicon"
    build_quietly cross.sh "$out/build" -j2 --target tindrova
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
      "$root/tests/windows_program.sh" "$linux" "$out/$name.zip"
    fi
    ;;
  windows-core)
    apt_install mingw-w64 wine wine64 cmake
    configure cross.sh -S "$root/tools/coreframes" -B "$out" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-windows-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
    build_quietly cross.sh "$out" -j2
    echo "cross.sh: $out/coreframes.exe"
    if [[ $tests == ON ]]; then
      configure cross.sh -S "$root/tools/coreframes" -B "$root/build-cross/host-core" -DCMAKE_BUILD_TYPE=Release
      build_quietly cross.sh "$root/build-cross/host-core" -j2
      linux=${TINDROVA_HOST_PROGRAM:-$root/build/tindrova}
      if [[ ! -x $linux ]]; then
        configure cross.sh -S "$root" -B "$root/build-cross/host" -DCMAKE_BUILD_TYPE=Release
        build_quietly cross.sh "$root/build-cross/host" -j2 --target tindrova
        linux=$root/build-cross/host/tindrova
      fi
      echo "== Windows (wine): the drawing core's frames against the Linux program's"
      "$root/tests/windows_core_frames.sh" "$linux" "$out/coreframes.exe"
      echo "== RenderFrame, microseconds a frame (frames 1..3000 of seed 99): 3 runs of 5 rounds each, alternating"
      export WINEPREFIX=$(mktemp -d) WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
      wine "$out/coreframes.exe" time 10 99 1 >/dev/null 2>&1  # the prefix made before timing
      linux_all="" windows_all=""
      for run in 1 2 3; do
        linux_all+=" $("$root/build-cross/host-core/coreframes" time 3000 99 5 | tr '\n' ' ')"
        windows_all+=" $(wine "$out/coreframes.exe" time 3000 99 5 2>/dev/null | tr -d '\r' | tr '\n' ' ')"
      done
      echo "Linux build:               $linux_all"
      echo "Windows build under wine:  $windows_all"
      # the fastest round of each: the one least disturbed by other work on the machine
      awk -v l="$linux_all" -v w="$windows_all" 'function least(s,  a, n, i, m) { n = split(s, a, " "); m = a[1];
          for (i = 2; i <= n; ++i) if (a[i] + 0 < m + 0) m = a[i]; return m }
        BEGIN { printf "fastest round: Linux %.1f us, Windows under wine %.1f us, ratio %.2f x\n", least(l), least(w), least(w) / least(l) }'
      wineserver -k 2>/dev/null || true
      rm -rf "$WINEPREFIX"
    fi
    ;;
  *) usage ;;
esac
