// Services room. Measuring the tune for --render music through the player's own pipeline: open
// (regular files only, never blocking), the format's probe and decoder, decoded through once by
// the player's rule (it stops where the player's decoding stops; each stretch counts at its own
// rate). Called once by the offline renderer; main thread.
#include "services/music/measure.h"

#include <memory>
#include <numeric>

#include "services/music/decoder.h"
#include "services/music/musicfile.h"

namespace music {

bool MeasureMusic(const std::string& path, std::vector<TMusicRun>* runs, std::string* error,
                  bool (*stop)()) {
  runs->clear();
  TMusicFile file;
  int openErrno = 0;
  if (!OpenMusicFile(path, &file, error, &openErrno)) return false;
  bool ok = false;
  {
    std::unique_ptr<TMusicDecoder> decoder = OpenMusicStream(file, error);
    if (decoder) {
      // the player's loop: decode until the decoder finishes, or until many reads in a row
      // bring nothing
      std::vector<uint8_t> chunk(1 << 16);
      int emptyReads = 0;
      ok = true;
      for (;;) {
        if (stop && stop()) {
          error->clear();
          ok = false;
          break;
        }
        size_t done = 0;
        const TDecodeStatus status = decoder->Decode(chunk.data(), chunk.size(), &done);
        const int64_t frames = static_cast<int64_t>(done) / (2 * decoder->Channels());
        if (frames > 0) {
          if (runs->empty() || runs->back().rate != decoder->Rate())
            runs->push_back(TMusicRun{0, decoder->Rate()});
          runs->back().samples += frames;
        }
        if (status == TDecodeStatus::Finished) break;
        if (status == TDecodeStatus::Data) {
          emptyReads = done == 0 ? emptyReads + 1 : 0;
          if (emptyReads > 16) break;
        }
      }
      if (ok && runs->empty()) {
        *error = file.path + ": no MPEG audio in it";
        ok = false;
      }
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

int64_t FramesCovering(const std::vector<TMusicRun>& runs, int framesPerSecond) {
  if (runs.size() == 1) return FramesCovering(runs[0].samples, runs[0].rate, framesPerSecond);
  // whole seconds of each stretch, then the rests over a common denominator of their rates
  int64_t common = 1;
  for (const TMusicRun& r : runs) common = std::lcm(common, static_cast<int64_t>(r.rate));
  int64_t frames = 0, rest = 0;  // rest: in 1 / (common) frames
  for (const TMusicRun& r : runs) {
    frames += r.samples / r.rate * framesPerSecond;
    rest += (r.samples % r.rate) * framesPerSecond * (common / r.rate);
  }
  return frames + (rest + common - 1) / common;
}

}  // namespace music
