// Test tool: the sound check of a program the tests cannot link (the Windows program under wine,
// tests/windows_program.sh). `sound_check stretch TUNE OUT` writes the four-second stretch of
// MPEG frames the sound table plays (frames 612..764 of TUNE); `sound_check compare TUNE
// RECORDING` finds each loud block of the decoded TUNE in RECORDING (raw signed 16-bit stereo at
// the tune's rate, a sink's monitor) as the sound table does, prints what was heard and exits 0
// only when no loud block is missing; `compare TUNE RECORDING MS` lets pass what is missing within
// the tune's first MS milliseconds (and says so). Exit code 2 for a bad command line or a tune
// that cannot be read.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "music_fixtures.h"
#include "sound_compare.h"

int main(int argc, char** argv) {
  const std::string what = argc == 4 || argc == 5 ? argv[1] : "";
  if (what == "stretch" && argc == 4) {
    const std::string stretch = music_fixtures::VerseStretch(ReadWholeFile(argv[2]));
    if (stretch.empty()) {
      std::fprintf(stderr, "sound_check: %s holds too few MPEG frames\n", argv[2]);
      return 2;
    }
    WriteWholeFile(argv[3], stretch);
    return 0;
  }
  if (what != "compare") {
    std::fprintf(stderr, "usage: sound_check stretch TUNE OUT | compare TUNE RECORDING [MS]\n");
    return 2;
  }
  std::string error;
  const Sound tune = DecodeTune(argv[2], &error);
  if (tune.Frames() == 0) {
    std::fprintf(stderr, "sound_check: %s: %s\n", argv[2], error.c_str());
    return 2;
  }
  const Sound recording = ReadRecording(argv[3], tune.rate);
  const Hearing heard = Compare(tune, {recording});
  const double allowed = argc == 5 ? std::atof(argv[4]) / 1000 : 0;
  bool whole = true;
  for (const Hearing::Missing& m : heard.missing) whole = whole && m.at + m.seconds <= allowed;
  std::printf("%s; recorded %.2f s for a %.2f s tune%s\n", heard.Describe().c_str(),
              recording.Seconds(), tune.Seconds(),
              whole && !heard.missing.empty() ? " (within the start allowed)" : "");
  return heard.loud > 100 && whole ? 0 : 1;
}
