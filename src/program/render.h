// Program room. The offline renderer: frames 1..N drawn by the scene with no window, sound or
// pacing, written as PNG files into a folder or as raw video on standard output, ending the process
// with the documented exit code. Main thread.
#pragma once
#include <cstdint>
#include <string>

struct TRenderOptions {
  int64_t frames = 0;    // frames to draw; ignored with music
  bool music = false;    // --render music: as many frames as the tune lasts, 60 a second
  int64_t every = 1;     // write frames k with (k - 1) mod every = 0
  std::string out;       // the folder, or "-" for raw video on standard output
  bool hasSeed = false;  // seed the generator with `seed` instead of the clock
  uint32_t seed = 0;
};

// Draws and writes the frames; returns 0 when all are written. Every failure ends the program
// through the fatal path: 1 when the music cannot be measured or the back surface made, 2 when
// the output cannot be written, 128 + the signal's number when a stop signal ends it.
int RenderOffline(const TRenderOptions& options);

// The file name of frame k in a run of `total` frames: "frame-" and k with six digits, or with
// as many as `total` has when that is more (so that names sort as the frames do), then ".png".
std::string FrameFileName(int64_t k, int64_t total);
