#!/usr/bin/env bash
# Builds the libraries the Windows program needs (zlib, libpng, libmpg123, SDL2) for x86-64
# Windows with Debian's mingw-w64 gcc (posix threads), from Debian's own source packages of the
# archive this machine installs from (a deb-src entry for the same archive is added when
# missing), into a cache outside the checkout keyed by the archive's versions of the packages
# and the compiler's version:  ${TINDROVA_CROSS_CACHE:-$HOME/.cache/tindrova-cross}/windows-<versions>/
# (include/, lib/, lib/pkgconfig/, bin/ for the DLL). A second run with the same versions only
# prints the folder. zlib, libpng and SDL2 (zlib and libpng licences, SDL2's zlib licence) are
# linked into the program; libmpg123 (LGPL-2.1) is a DLL beside it, so that a user can replace
# it. SDL2 is configured with what the demo uses: video, events, audio, timers, threads and the
# renderer, on Windows' own back ends; no joystick, haptic, sensor, HID or Vulkan.
# Prints the folder as its last line. Run by scripts/cross.sh windows, which installs what it
# needs first (mingw-w64, dpkg-dev for apt-get source, patch, make).
set -euo pipefail
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
lock=(-o DPkg::Lock::Timeout=600)
host=x86_64-w64-mingw32
packages=(zlib libpng1.6 mpg123 libsdl2)

# Debian's source packages come from the same archive as its binary ones.
if ! apt-get source --print-uris -qq zlib >/dev/null 2>&1; then
  list=/etc/apt/sources.list.d/tindrova-deb-src.sources
  echo "windows-deps: adding a deb-src entry for the archive ($list)" >&2
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | "${sudo[@]}" tee "$list" >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | "${sudo[@]}" tee "${list%.sources}.list" >/dev/null
  fi
  "${sudo[@]}" apt-get "${lock[@]}" update -q >&2
fi

# "name=version" of each source package, and the compiler's version: the cache's key.
key=""
for p in "${packages[@]}"; do
  v=$(apt-cache showsrc "$p" | awk '/^Version:/ { print $2 }' | sort -V | tail -1)
  [[ -n $v ]] || { echo "windows-deps: no source package $p in the archive" >&2; exit 1; }
  key+="${p}-${v}_"
done
key+="gcc-$($host-gcc-posix -dumpversion)"
key=$(echo "$key" | tr ':~+' '___')
cache=${TINDROVA_CROSS_CACHE:-$HOME/.cache/tindrova-cross}
prefix=$cache/windows-$key
if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi
rm -rf "$prefix"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "windows-deps: building ${packages[*]} for $host into $prefix" >&2
# fetch PACKAGE[/SUITE]: downloads the source package's files with apt's own downloader (an
# upstream signature, .asc, the archive may lack is left out) and unpacks it as dpkg-source
# would: the upstream tarball, Debian's folder over it, Debian's patches applied in order.
fetch() {
  local wanted=$1 name=${1%%/*} uri file
  mkdir -p "src-$name" && rm -rf "src-$name"/*
  while read -r uri file _; do
    uri=${uri//\'/}
    /usr/lib/apt/apt-helper download-file "$uri" "src-$name/$file" >/dev/null 2>&1 || [[ $file == *.asc ]] || return 1
  done < <(apt-get source --print-uris -qq "$wanted")
  mkdir "$name"
  tar -xf "src-$name"/*.orig.tar.* -C "$name" --strip-components=1
  tar -xf "src-$name"/*.debian.tar.* -C "$name"
  if [[ -f $name/debian/patches/series ]]; then
    (cd "$name" && sed -e 's/#.*//' -e '/^[[:space:]]*$/d' debian/patches/series | while read -r patch opts; do
       patch -s ${opts:--p1} <"debian/patches/$patch"; done)
  fi
}
for p in "${packages[@]}"; do
  # the archive's newest source first, else the release's own (a mirror may lack the updates')
  fetch "$p" || { rm -rf "$p"; fetch "$p/$(. /etc/os-release && echo "$VERSION_CODENAME")"; } ||
    { echo "windows-deps: cannot fetch the source package $p" >&2; exit 1; }
done
mkdir -p "$prefix"/{include,lib/pkgconfig,bin}
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=""
export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib -static-libgcc"
export CFLAGS="-O2"
jobs=-j${TINDROVA_JOBS:-$(nproc)}  # make's jobs: TINDROVA_JOBS, default the number of cores
quiet() { local log=$work/log; "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "windows-deps: $* failed" >&2; exit 1; }; }

(cd zlib && CHOST=$host quiet ./configure --static --prefix="$prefix" && quiet make $jobs libz.a &&
 quiet make install)
echo "windows-deps: zlib done" >&2

(cd libpng1.6/ && quiet ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
   --disable-tests --disable-tools && quiet make $jobs && quiet make install)
echo "windows-deps: libpng done" >&2

(cd mpg123/ && quiet ./configure --host=$host --prefix="$prefix" --enable-shared --disable-static \
   --disable-components --enable-libmpg123 --disable-modules && quiet make $jobs && quiet make install)
echo "windows-deps: libmpg123 done" >&2

(cd libsdl2/ && quiet ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
   --disable-joystick --disable-haptic --disable-sensor --disable-hidapi --disable-power \
   --disable-video-vulkan --disable-video-opengles --disable-render-d3d12 && quiet make $jobs && quiet make install)
# SDL's library carries SDL's own version resource, which would stand in the program's place
"$host-ar" d "$prefix/lib/libSDL2.a" version.o
echo "windows-deps: SDL2 done" >&2

touch "$prefix/.complete"
echo "$prefix"
