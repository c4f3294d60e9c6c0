// The exact playing time of an MP3 file, read with libmpg123 by a full scan. Used by the offline
// renderer to draw as many frames as the music lasts; separate from the music player.
#pragma once
#include <cstdint>
#include <string>

// Sets *samples to the decoded length of the MP3 file at `path` in sample frames (encoder delay
// and padding removed where the file records them, as the player plays it) and *rate to its
// sample rate in Hz. Returns false, with "<path>: <the system's or the decoder's words>" in
// *error, when the file cannot be opened or holds no MPEG audio.
bool MusicLength(const std::string& path, int64_t* samples, long* rate, std::string* error);

// Frames at `framesPerSecond` needed to cover `samples` at `rate`: samples * fps / rate,
// rounded up.
int64_t FramesCovering(int64_t samples, long rate, int framesPerSecond);
