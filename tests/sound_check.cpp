// Test tool: the sound check of a program the tests cannot link (the Windows program under wine,
// tests/windows_program.sh). `sound_check stretch TUNE OUT` writes the four-second stretch of
// MPEG frames the sound table plays (frames 612..764 of TUNE); `sound_check decode TUNE OUT`
// writes TUNE as the demo's decoder gives it, signed 16-bit little-endian stereo, and prints its
// rate (what tests/wine_sound_peer plays); `sound_check compare TUNE RECORDING` finds each loud
// block of the decoded TUNE in RECORDING (raw signed 16-bit stereo at the tune's rate, a sink's
// monitor) as the sound table does, prints what was heard and exits 0 only when no loud block is
// missing. `compare TUNE RECORDING PEER_RECORDING` holds RECORDING to the plain player's
// recording made under the same conditions, as the sound table does where the server itself
// loses blocks: no more may be missing than the player missed and one device buffer (4096
// frames). Exit code 2 for a bad command line or a tune that cannot be read.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "music_fixtures.h"
#include "sound_compare.h"

int main(int argc, char** argv) {
  const std::string what = argc >= 4 && argc <= 5 ? argv[1] : "";
  if (what == "stretch" && argc == 4) {
    const std::string stretch = music_fixtures::VerseStretch(ReadWholeFile(argv[2]));
    if (stretch.empty()) {
      std::fprintf(stderr, "sound_check: %s holds too few MPEG frames\n", argv[2]);
      return 2;
    }
    return WriteWholeFile(argv[3], stretch) ? 0 : 2;
  }
  if (!(what == "compare" || (what == "decode" && argc == 4))) {
    std::fprintf(stderr,
                 "usage: sound_check stretch TUNE OUT | decode TUNE OUT | compare TUNE RECORDING "
                 "[PEER_RECORDING]\n");
    return 2;
  }
  std::string error;
  const Sound tune = DecodeTune(argv[2], &error);
  if (tune.Frames() == 0) {
    std::fprintf(stderr, "sound_check: %s: %s\n", argv[2], error.c_str());
    return 2;
  }
  if (what == "decode") {
    std::string bytes(tune.samples.size() * 2, '\0');
    for (size_t i = 0; i < tune.samples.size(); ++i) {
      const auto v = static_cast<uint16_t>(tune.samples[i]);
      bytes[2 * i] = static_cast<char>(v & 0xff);
      bytes[2 * i + 1] = static_cast<char>(v >> 8);
    }
    if (!WriteWholeFile(argv[3], bytes)) {
      std::fprintf(stderr, "sound_check: cannot write %s\n", argv[3]);
      return 2;
    }
    std::printf("%ld\n", tune.rate);
    return 0;
  }
  const Sound recording = ReadRecording(argv[3], tune.rate);
  const Hearing heard = Compare(tune, {recording});
  std::printf("%s; recorded %.2f s for a %.2f s tune", heard.Describe().c_str(),
              recording.Seconds(), tune.Seconds());
  bool ok = heard.missing.empty();
  if (argc == 5) {
    const Hearing peer = Compare(tune, {ReadRecording(argv[4], tune.rate)});
    ok = peer.heard > 100 && heard.heard > 100 &&
         heard.MissingSeconds() <= PlainPlayerBound(peer, tune.rate);
    std::printf("; the plain player: %s", peer.Describe().c_str());
  }
  std::printf("\n");
  return heard.loud > 100 && ok ? 0 : 1;
}
