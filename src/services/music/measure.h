// Services room. The exact playing time of the tune, for --render music: the file opened as the
// demo opens it (refused with the demo's words when it is no regular file), judged and decoded by
// the same pipeline, read through once by the same rule the player plays it by. Called by the
// offline renderer before it draws.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace music {

// A stretch of the music at one sample rate: `samples` sample frames at `rate` Hz.
struct TMusicRun {
  int64_t samples = 0;
  long rate = 0;
};

// Decodes the music file at `path` through as the player does (encoder delay and padding
// removed where the file records them, up to where the player's decoding stops) and sets *runs
// to its stretches, each at its own rate, in order. `stop`, when given, is asked between reads;
// when it says yes the measurement ends early, returning false with *error empty. Returns false,
// with "<path>: <the system's or the decoder's words>" in *error, when the file cannot be opened
// or holds no music the player would play.
bool MeasureMusic(const std::string& path, std::vector<TMusicRun>* runs, std::string* error,
                  bool (*stop)() = nullptr);

// Frames at `framesPerSecond` needed to cover `samples` at `rate`: samples * fps / rate,
// rounded up.
int64_t FramesCovering(int64_t samples, long rate, int framesPerSecond);
// Frames needed to cover all of `runs`, each stretch lasting its samples at its own rate, the
// whole rounded up once.
int64_t FramesCovering(const std::vector<TMusicRun>& runs, int framesPerSecond);

}  // namespace music
