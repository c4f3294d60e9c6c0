// The plain SDL player for the Windows program's sound rows under wine (tests/windows_program.sh):
// `wine_sound_peer SAMPLES RATE` plays SAMPLES, the tune as `sound_check decode` writes it
// (signed 16-bit little-endian stereo), at RATE with the demo's device request, as the sound
// table's plain player plays the decoded tune (bench/sound_peer_play.h). Exit code 2 for a bad
// command line or file, 1 when there is no sound device.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sound_peer_play.h"

int main(int argc, char** argv) {
  const int rate = argc == 3 ? std::atoi(argv[2]) : 0;
  if (rate < 8000) return std::fprintf(stderr, "usage: wine_sound_peer SAMPLES RATE\n"), 2;
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) return std::fprintf(stderr, "wine_sound_peer: cannot open %s\n", argv[1]), 2;
  std::vector<int16_t> samples;
  unsigned char pair[4];
  while (std::fread(pair, 1, 4, f) == 4)
    for (int i = 0; i < 2; ++i)
      samples.push_back(static_cast<int16_t>(pair[2 * i] | (pair[2 * i + 1] << 8)));
  std::fclose(f);
  if (samples.empty())
    return std::fprintf(stderr, "wine_sound_peer: %s holds no samples\n", argv[1]), 2;
  return sound_peer::Play(samples, rate, "wine_sound_peer");
}
