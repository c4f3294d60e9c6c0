#!/usr/bin/env bash
# Test of scripts/setup.sh on made-up systems: a PATH of its own that holds only the commands
# each case allows, pkg-config that finds either every library or none, and stand-in apt-get,
# dnf and pacman that record how they were called. Run by CTest.
set -euo pipefail
setup=$(cd "$(dirname "$0")/.." && pwd)/scripts/setup.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/tindrova-setup-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# A system: a bin folder with the listed real commands and a root-only `id`.
make_system() {
  rm -rf "${work:?}/bin" "${work:?}/log" "${work:?}/pc"
  mkdir -p "$work/bin" "$work/pc"
  local c
  for c in bash env uname cut "$@"; do
    ln -s "$(command -v "$c")" "$work/bin/$c"
  done
  printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
  chmod +x "$work/bin/id"
}
# A stand-in package manager that logs its arguments.
fake_installer() {
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$1" "$work/log" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}
# Runs setup.sh on the system; "nolibs" hides every pkg-config module.
run_setup() {
  local libdir=
  [[ $1 == nolibs ]] && libdir=$work/pc
  shift
  set +e
  if [[ -n $libdir ]]; then
    PATH=$work/bin PKG_CONFIG_LIBDIR=$libdir PKG_CONFIG_PATH="" "$setup" "$@" >"$work/out" 2>&1
  else
    PATH=$work/bin "$setup" "$@" >"$work/out" 2>&1
  fi
  status=$?
  set -e
}
check() {  # check NAME CONDITION...
  local name=$1
  shift
  if ! "$@"; then
    echo "FAIL: $name" >&2
    echo "  output: $(cat "$work/out")" >&2
    [[ -e $work/log ]] && echo "  installer calls: $(cat "$work/log")" >&2
    failures=$((failures + 1))
  fi
}
logged() { [[ "$(cat "$work/log" 2>/dev/null)" == "$1" ]]; }
no_log() { [[ ! -e $work/log ]]; }
says() { grep -q -- "$1" "$work/out"; }
not_says() { ! grep -q -- "$1" "$work/out"; }

build_tools=(c++ make cmake pkg-config)

# Everything there and no package manager at all: nothing to do, nothing said.
make_system "${build_tools[@]}"
run_setup libs
check "all found, no installer: exit 0" [ "$status" -eq 0 ]
check "all found, no installer: silent" [ ! -s "$work/out" ]

# Everything there and apt-get present: apt-get is not called.
make_system "${build_tools[@]}"
fake_installer apt-get
run_setup libs
check "all found: apt-get not called" no_log

# The libraries missing: each package manager gets its own names.
make_system "${build_tools[@]}"
fake_installer apt-get
run_setup nolibs
check "apt-get: exit 0" [ "$status" -eq 0 ]
check "apt-get: update, then the Debian names" logged "apt-get -o DPkg::Lock::Timeout=600 update -q
apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends libsdl2-dev libmpg123-dev libpng-dev libx11-dev"

make_system "${build_tools[@]}"
fake_installer dnf
run_setup nolibs
check "dnf: the Fedora names" logged "dnf install -y SDL2-devel mpg123-devel libpng-devel libX11-devel"

make_system "${build_tools[@]}"
fake_installer pacman
run_setup nolibs
check "pacman: the Arch names" logged "pacman -S --needed --noconfirm sdl2 mpg123 libpng libx11"

# cmake and the compiler missing as well (apt-get first when a system has several managers).
make_system pkg-config
fake_installer apt-get
fake_installer dnf
run_setup nolibs
check "apt-get preferred; tools and libraries, each package once" logged "apt-get -o DPkg::Lock::Timeout=600 update -q
apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends build-essential cmake libsdl2-dev libmpg123-dev libpng-dev libx11-dev"

# No package manager: the list, and exit 1.
make_system "${build_tools[@]}"
run_setup nolibs
check "no installer: exit 1" [ "$status" -eq 1 ]
check "no installer: names sdl2" says "the library sdl2 (with its pkg-config file) (Debian: libsdl2-dev, Fedora: SDL2-devel, Arch: sdl2)"
check "no installer: names libmpg123" says "libmpg123"
check "no installer: names libpng" says "libpng"
check "no installer: names nothing that is there" not_says "cmake"

# A bad argument.
make_system "${build_tools[@]}"
run_setup libs --bogus
check "bad argument: exit 2" [ "$status" -eq 2 ]

if [[ $failures -gt 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "setup.sh: all checks passed"
