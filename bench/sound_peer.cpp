// The yardstick for the demo's dropouts: a plain SDL player. It decodes a tune with the demo's
// own decoder into memory and plays it with the demo's device request (bench/sound_peer_play.h).
// bench/sound_gaps and the sound table run it beside the demo under the same conditions.
#include <cstdio>
#include <string>

#include "sound_compare.h"
#include "sound_peer_play.h"

int main(int argc, char** argv) {
  if (argc != 2) return std::fprintf(stderr, "usage: sound_peer TUNE.mp3\n"), 2;
  std::string error;
  const Sound tune = DecodeTune(argv[1], &error);
  if (tune.samples.empty()) return std::fprintf(stderr, "sound_peer: %s\n", error.c_str()), 1;
  return sound_peer::Play(tune.samples, static_cast<int>(tune.rate), "sound_peer");
}
