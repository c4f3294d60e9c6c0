// The plain SDL player's playing, shared by its two front ends (bench/sound_peer.cpp, which
// decodes a tune with the demo's decoder, and tests/wine_sound_peer.cpp, which reads decoded
// samples for the Windows build under wine): opens the default SDL audio device with the demo's
// request (the rate, stereo, signed 16-bit, 4096-sample buffers at 44.1 kHz), copies the samples
// into each callback and returns once the last buffer has been asked for and played. No watch,
// no clock, no recovery; SIGTERM ends it at once. Main thread; the callback on SDL's audio thread.
#pragma once

#define SDL_MAIN_HANDLED  // a plain main on Windows too
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace sound_peer {

struct Feed {
  const std::vector<int16_t>* samples;
  size_t at = 0;  // bytes handed out so far
};

inline void Callback(void* user, Uint8* out, int len) {
  Feed* f = static_cast<Feed*>(user);
  const size_t total = f->samples->size() * 2,
               n = std::min(static_cast<size_t>(len), total - f->at);
  std::memcpy(out, reinterpret_cast<const Uint8*>(f->samples->data()) + f->at, n);
  std::memset(out + n, 0, static_cast<size_t>(len) - n);
  f->at += n;
}

// Plays interleaved stereo `samples` at `rate`; 0 once played, 1 (said on stderr, after `name`)
// when SDL or its device cannot be had.
inline int Play(const std::vector<int16_t>& samples, int rate, const char* name) {
  SDL_SetMainReady();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS,
              "1");  // SIGTERM ends it at once, as it does a plain program
  if (SDL_Init(SDL_INIT_AUDIO) != 0)
    return std::fprintf(stderr, "%s: %s\n", name, SDL_GetError()), 1;
  Feed feed{&samples};
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = rate > 24000 ? 4096 : 2048;
  want.callback = Callback;
  want.userdata = &feed;
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) return std::fprintf(stderr, "%s: %s\n", name, SDL_GetError()), 1;
  SDL_PauseAudioDevice(device, 0);
  // all handed out, then one more buffer's time for the last one to play
  for (;;) {
    SDL_LockAudioDevice(device);
    const bool done = feed.at >= samples.size() * 2;
    SDL_UnlockAudioDevice(device);
    if (done) break;
    SDL_Delay(10);
  }
  SDL_Delay(static_cast<Uint32>(1000 * 2 * want.samples / rate));
  SDL_CloseAudioDevice(device);
  SDL_Quit();
  return 0;
}

}  // namespace sound_peer
