// The yardstick for the demo's dropouts: a plain SDL player. It decodes a tune with the demo's
// own decoder into memory, opens the default SDL audio device with the demo's request (the
// tune's rate and channels, signed 16-bit, 4096-sample buffers) and copies the samples into
// each callback; it ends once the last buffer has been asked for and played. No watch, no
// clock, no recovery; SIGTERM ends it at once. bench/sound_gaps runs it beside the demo under the
// same conditions.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sound_compare.h"

namespace {
struct Feed {
  const Sound* tune;
  size_t at = 0;  // bytes handed out so far
};
void Callback(void* user, Uint8* out, int len) {
  Feed* f = static_cast<Feed*>(user);
  const size_t total = f->tune->samples.size() * 2,
               n = std::min(static_cast<size_t>(len), total - f->at);
  std::memcpy(out, reinterpret_cast<const Uint8*>(f->tune->samples.data()) + f->at, n);
  std::memset(out + n, 0, static_cast<size_t>(len) - n);
  f->at += n;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return std::fprintf(stderr, "usage: sound_peer TUNE.mp3\n"), 2;
  std::string error;
  const Sound tune = DecodeTune(argv[1], &error);
  if (tune.samples.empty()) return std::fprintf(stderr, "sound_peer: %s\n", error.c_str()), 1;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS,
              "1");  // SIGTERM ends it at once, as it does a plain program
  if (SDL_Init(SDL_INIT_AUDIO) != 0)
    return std::fprintf(stderr, "sound_peer: %s\n", SDL_GetError()), 1;
  Feed feed{&tune};
  SDL_AudioSpec want{}, have{};
  want.freq = static_cast<int>(tune.rate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = tune.rate > 24000 ? 4096 : 2048;
  want.callback = Callback;
  want.userdata = &feed;
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) return std::fprintf(stderr, "sound_peer: %s\n", SDL_GetError()), 1;
  SDL_PauseAudioDevice(device, 0);
  // all handed out, then one more buffer's time for the last one to play
  for (;;) {
    SDL_LockAudioDevice(device);
    const bool done = feed.at >= tune.samples.size() * 2;
    SDL_UnlockAudioDevice(device);
    if (done) break;
    SDL_Delay(10);
  }
  SDL_Delay(static_cast<Uint32>(1000 * 2 * want.samples / tune.rate));
  SDL_CloseAudioDevice(device);
  SDL_Quit();
  return 0;
}
