// Services room. Measuring the tune for --render music through the player's own pipeline: open
// (regular files only, never blocking), the format's probe and decoder, one scan to the end. Called
// once by the offline renderer.
#include "services/music/measure.h"

#include <memory>

#include "services/music/decoder.h"
#include "services/music/musicfile.h"

namespace music {

bool MeasureMusic(const std::string& path, int64_t* samples, long* rate, std::string* error) {
  TMusicFile file;
  int openErrno = 0;
  if (!OpenMusicFile(path, &file, error, &openErrno)) return false;
  bool ok = false;
  {
    std::unique_ptr<TMusicDecoder> decoder = OpenMusicStream(file, error);
    std::string words;
    if (decoder && decoder->ScanLength(samples, &words)) {
      *rate = decoder->Rate();
      ok = true;
    } else if (decoder) {
      *error = file.path + ": " + words;
    }
  }
  CloseMusicFile(&file);
  return ok;
}

int64_t FramesCovering(int64_t samples, long rate, int framesPerSecond) {
  // whole seconds first, so that samples * fps cannot overflow
  const int64_t whole = samples / rate, rest = samples % rate;
  return whole * framesPerSecond + (rest * framesPerSecond + rate - 1) / rate;
}

}  // namespace music
