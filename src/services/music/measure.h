// Services room. The exact playing time of the tune, for --render music: the file opened as the
// demo opens it (refused with the demo's words when it is no regular file), judged and decoded by
// the same pipeline, read through once. Called by the offline renderer before it draws.
#pragma once
#include <cstdint>
#include <string>

namespace music {

// Sets *samples to the decoded length of the music file at `path` in sample frames (encoder
// delay and padding removed where the file records them, as the player plays it) and *rate to
// its sample rate in Hz. Returns false, with "<path>: <the system's or the decoder's words>" in
// *error, when the file cannot be opened or holds no music the player would play.
bool MeasureMusic(const std::string& path, int64_t* samples, long* rate, std::string* error);

// Frames at `framesPerSecond` needed to cover `samples` at `rate`: samples * fps / rate,
// rounded up.
int64_t FramesCovering(int64_t samples, long rate, int framesPerSecond);

}  // namespace music
