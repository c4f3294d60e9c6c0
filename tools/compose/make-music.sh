#!/usr/bin/env bash
# Regenerates tindrova's music from tools/compose/compose.cpp (the team's own composition):
#   tindrova.mp3            the whole tune (~82 s, 128 kbit/s CBR, 44.1 kHz joint stereo)
#   tests/data/short.mp3    its first 2 s (64 kbit/s, 44.1 kHz stereo), a test fixture
#   tests/data/tiny.mp3     its first 50 ms (64 kbit/s, 44.1 kHz stereo), a test fixture
#   tests/data/short.wav    its first 2 s as a WAV (22050 Hz mono 16-bit), a test fixture
#   tests/data/short.ogg    the same 2 s as Ogg Vorbis (needs oggenc, Debian's vorbis-tools)
# Needs g++ and lame (Debian: apt-get install g++ lame). Run from anywhere.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
max_bytes=$((2 * 1024 * 1024))

die() { echo "make-music: error: $*" >&2; exit 1; }

for tool in g++ lame; do
  command -v "$tool" >/dev/null 2>&1 || die "'$tool' not found (Debian: apt-get install $tool)"
done

tmp="$(mktemp -d "${TMPDIR:-/tmp}/make-music.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT

echo "make-music: compiling compose.cpp"
g++ -std=c++17 -O2 -Wall -Wextra -o "$tmp/compose" "$here/compose.cpp"

echo "make-music: rendering the full tune"
"$tmp/compose" --stats "$tmp/full.wav"
"$tmp/compose" --seconds 2 "$tmp/short.wav"
"$tmp/compose" --seconds 0.05 "$tmp/tiny.wav"
mkdir -p "$root/tests/data"
"$tmp/compose" --seconds 2 --rate 22050 --mono "$root/tests/data/short.wav"

# Encodes WAV $1 to MP3 $2 at a constant bit rate of $3 kbit/s, kept at 44.1 kHz stereo (lame
# would otherwise resample low bit rates down). Written to a temp file first, so a failed run
# never leaves a half-written MP3 behind.
encode() {
  local wav="$1" mp3="$2" kbps="$3"
  lame --quiet --cbr -b "$kbps" --resample 44.1 -m j "$wav" "$tmp/out.mp3" ||
    die "lame failed to encode $wav"
  mv -f "$tmp/out.mp3" "$mp3"
}

encode "$tmp/full.wav" "$tmp/tindrova.mp3" 128
size="$(stat -c %s "$tmp/tindrova.mp3")"
((size <= max_bytes)) || die "tindrova.mp3 is $size bytes, more than the $max_bytes allowed"
mv -f "$tmp/tindrova.mp3" "$root/tindrova.mp3"
echo "make-music: wrote tindrova.mp3 ($size bytes, limit $max_bytes)"

encode "$tmp/short.wav" "$root/tests/data/short.mp3" 64
encode "$tmp/tiny.wav" "$root/tests/data/tiny.mp3" 64
if command -v oggenc >/dev/null; then
  oggenc -Q -q 0 -o "$root/tests/data/short.ogg" "$root/tests/data/short.wav"
else
  echo "make-music: oggenc not found; tests/data/short.ogg left as it is" >&2
fi
for f in tests/data/short.mp3 tests/data/tiny.mp3 tests/data/short.wav; do
  echo "make-music: wrote $f ($(stat -c %s "$root/$f") bytes)"
done

if command -v mpg123 >/dev/null 2>&1; then
  for f in "$root/tindrova.mp3" "$root/tests/data/short.mp3" "$root/tests/data/tiny.mp3"; do
    mpg123 -q -t "$f" || die "mpg123 cannot decode ${f#"$root"/}"
  done
  echo "make-music: mpg123 decodes all three MP3 files"
fi
echo "make-music: done"
