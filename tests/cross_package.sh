#!/usr/bin/env bash
# The cross-built Debian package (scripts/cross.sh makes it in the build folder): its name and
# architecture, the files the amd64 package holds and nothing else, Depends naming the packages
# of the foreign architecture's libraries (dpkg-shlibdeps found them), an unmodified program of
# that architecture, stripped, that runs (under the emulator) and says its version, and lintian
# with no errors and no hardening tags, as for the amd64 package.
# Usage: tests/cross_package.sh BUILD_DIR VERSION ARCH EMULATOR...
set -euo pipefail
build=$1 version=$2 arch=$3
shift 3
deb=$build/tindrova_${version}_${arch}.deb
failed=0
fail() { echo "cross_package: $*" >&2; failed=1; }
[[ -f $deb ]] || { echo "cross_package: no $deb (scripts/cross.sh makes it)" >&2; exit 1; }
[[ $(dpkg-deb -f "$deb" Architecture) == "$arch" ]] || fail "Architecture is $(dpkg-deb -f "$deb" Architecture)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "Version is $(dpkg-deb -f "$deb" Version)"
app=io.github.tindrova.tindrova
expected=$(printf '%s\n' ./usr/bin/tindrova ./usr/share/tindrova/tindrova.mp3 \
  "./usr/share/applications/$app.desktop" "./usr/share/metainfo/$app.metainfo.xml" \
  ./usr/share/icons/hicolor/{48x48,128x128,256x256}/apps/tindrova.png ./usr/share/man/man6/tindrova.6.gz \
  ./usr/share/doc/tindrova/{README.md,LICENSE,copyright,changelog.gz} | sort)
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[[ $actual == "$expected" ]] || fail "files differ from the amd64 package's:"$'\n'"$(diff <(echo "$expected") <(echo "$actual") || true)"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libsdl2-2.0-0 libmpg123-0 libpng16-16; do
  [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] || fail "Depends lacks $lib: $depends"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
kind=$(file -b "$work/usr/bin/tindrova")
case $arch in arm64) want="ARM aarch64" ;; *) want="?" ;; esac
[[ $kind == *"$want"* && $kind == *", stripped"* ]] || fail "the program is: $kind"
got=$("$@" "$work/usr/bin/tindrova" --version) || fail "the packaged program did not run"
[[ $got == "tindrova $version" ]] || fail "--version said: $got"
if command -v lintian >/dev/null; then
  out=$(lintian -I --fail-on error "$deb" 2>&1) || fail "lintian: $out"
  for tag in hardening-no-bindnow hardening-no-fortify-functions hardening-no-relro hardening-no-pie hardening-no-stackprotector; do
    [[ $out != *"$tag"* ]] || fail "lintian: $tag"
  done
  echo "lintian: ${out:-no tags}"
else
  fail "lintian is not installed (scripts/cross.sh --tests installs it)"
fi
[[ $failed -eq 0 ]] && echo "cross_package: $deb as expected"
exit $failed
