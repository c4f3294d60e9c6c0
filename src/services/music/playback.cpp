// Services room. Real-time playback of a decoded stream: the SDL audio device's callback, or the
// silent clock thread when no device opens, pulls samples from the decoder and publishes
// Position/Length; pause, resume and mute. Started, stopped and paused by TMusic on the main
// thread.
#include "services/music/playback.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "system/exitpath.h"

namespace music {

void TMusicPlayback::Reset() {
  played_.store(0);
  length_.store(0);
  ended_.store(false);
  estimate_ = 0;
}

void TMusicPlayback::SetEstimate(int64_t frames) {
  estimate_ = frames;
  length_.store(frames);
}

int64_t TMusicPlayback::Decode(uint8_t* out, size_t bytes) {
  size_t filled = 0;
  while (!decodeFinished_ && filled < bytes) {
    size_t done = 0;
    const TDecodeStatus status = decoder_->Decode(out + filled, bytes - filled, &done);
    filled += done;
    if (status == TDecodeStatus::Data) {
      // A decoder that keeps returning nothing would spin here for ever.
      if (done == 0 && ++emptyReads_ > 16) decodeFinished_ = true;
      if (done > 0) emptyReads_ = 0;
    } else if (status == TDecodeStatus::Finished) {
      decodeFinished_ = true;
    }
  }
  filled -= filled % static_cast<size_t>(frameBytes_);
  if (filled < bytes) std::memset(out + filled, 0, bytes - filled);
  if (muted_.load(std::memory_order_relaxed)) std::memset(out, 0, bytes);
  return static_cast<int64_t>(filled) / frameBytes_;
}

void TMusicPlayback::Publish(int64_t frames, bool last) {
  const int64_t total = played_.load(std::memory_order_relaxed) + frames;
  if (last && !ended_.load(std::memory_order_relaxed)) {
    length_.store(total, std::memory_order_relaxed);
    played_.store(total, std::memory_order_relaxed);
    ended_.store(true, std::memory_order_release);
  } else {
    played_.store(total, std::memory_order_relaxed);
  }
}

void TMusicPlayback::Fill(uint8_t* out, size_t bytes) {
  const int64_t frames = Decode(out, bytes);
  Publish(frames, decodeFinished_);
}

void TMusicPlayback::FillDevice(uint8_t* out, size_t bytes) {
  // The device asks for more once it has room for a whole buffer: what it was handed last time
  // has been played by now (the end of the music included), not before.
  if (held_.frames > 0 || held_.last) Publish(held_.frames, held_.last);
  held_ = THeld{};
  held_.frames = Decode(out, bytes);
  held_.last = decodeFinished_ && !ended_.load(std::memory_order_relaxed);
}

void TMusicPlayback::AudioCallback(void* user, uint8_t* stream, int len) {
  const size_t bytes = len > 0 ? static_cast<size_t>(len) : 0;
  auto* link = static_cast<TDeviceLink*>(user);
  std::lock_guard<std::mutex> lock(link->mutex);
  if (link->lost) {
    std::memset(stream, 0, bytes);  // the silent clock plays the music now
    return;
  }
  link->owner->FillDevice(stream, bytes);
}

// Consumes the stream at the real-time rate against a steady clock: every tick it decodes exactly
// the frames that are due since `start`, so the position never drifts.
void TMusicPlayback::SilentLoop(Clock::time_point start) {
  const auto tick = std::chrono::milliseconds(10);
  const size_t chunkFrames = 4096;
  const long rate = decoder_->Rate();
  std::vector<uint8_t> scratch(chunkFrames * frameBytes_);
  int64_t consumed = 0;  // frames taken off the clock, decoded or padding
  for (int64_t k = 1;; ++k) {
    {
      std::unique_lock<std::mutex> lock(silentMutex_);
      if (silentWake_.wait_until(lock, start + k * tick, [this] { return silentStop_ || silentPaused_; })) {
        if (silentStop_) return;
        // held: the clock starts again where it stopped
        const Clock::time_point held = Clock::now();
        silentWake_.wait(lock, [this] { return silentStop_ || !silentPaused_; });
        if (silentStop_) return;
        start += Clock::now() - held;
        continue;
      }
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    const int64_t due = static_cast<int64_t>(
        static_cast<long double>(elapsed.count()) * rate / 1000000000.0L);
    while (consumed < due && !ended_.load(std::memory_order_relaxed)) {
      const int64_t n = std::min<int64_t>(due - consumed, chunkFrames);
      Fill(scratch.data(), static_cast<size_t>(n) * frameBytes_);
      consumed += n;
    }
    if (ended_.load(std::memory_order_relaxed)) return;  // nothing more will change
  }
}

void TMusicPlayback::Start(TMusicDecoder* decoder) {
  Stop();
  decoder_ = decoder;
  frameBytes_ = 2 * decoder->Channels();
  if (!decoder->Rewind()) {
    // Cannot restart: report the stream as finished where it stands.
    length_.store(played_.load());
    ended_.store(true);
    return;
  }
  decodeFinished_ = false;
  emptyReads_ = 0;
  paused_ = false;
  silentPaused_ = false;  // Stop has ended the silent thread
  length_.store(estimate_);
  played_.store(0);
  ended_.store(false);

  held_ = THeld{};
  deviceLost_ = false;
  lastPlayed_ = -1;
  lastMove_ = Clock::now();

  std::string why;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    audioInited_ = true;
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = static_cast<int>(decoder->Rate());
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(decoder->Channels());
    // About 93 ms per callback: PipeWire's PulseAudio layer lets a 46 ms buffer run dry several
    // times a tune (BENCHMARKS.md, "Sound-server dropouts"). The end stays prompt: a buffer
    // counts as played when the device asks for the next one.
    want.samples = decoder->Rate() > 24000 ? 4096 : 2048;
    link_ = new TDeviceLink();
    link_->owner = this;
    want.callback = &TMusicPlayback::AudioCallback;
    want.userdata = link_;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ != 0) {
      SDL_PauseAudioDevice(device_, 0);
      return;
    }
    why = SDL_GetError();
    delete link_;
    link_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioInited_ = false;
  } else {
    why = SDL_GetError();
  }

  StartSilentClock(Clock::now());  // throws when no thread can be had
  std::fprintf(stderr, "tindrova: no audio device (%s); playing silently\n", why.c_str());
}

void TMusicPlayback::StartSilentClock(Clock::time_point start) {
  {
    std::lock_guard<std::mutex> lock(silentMutex_);
    silentStop_ = false;
  }
  silentThread_ = std::thread([this, start] { SilentLoop(start); });
}

void TMusicPlayback::GiveUpDevice(Clock::time_point since) {
  {
    std::lock_guard<std::mutex> lock(link_->mutex);  // waits out a callback that is decoding
    link_->lost = true;
    // the device took its last buffer when it stopped: the silent clock goes on after it
    if (held_.frames > 0 || held_.last) Publish(held_.frames, held_.last);
    held_ = THeld{};
  }
  deviceLost_ = true;
  std::fprintf(stderr, "tindrova: the sound device stopped playing (its sound server does not answer); "
                       "the music goes on silently\n");
  std::fflush(stderr);
  try {
    StartSilentClock(since);
  } catch (const std::system_error& e) {
    LeaveAudioOpenAtExit();
    FatalError(1, std::string("cannot start the music's thread: ") + e.what());
  }
}

bool TMusicPlayback::CloseDevice() {
  // SDL_CloseAudioDevice waits for the device's thread, which waits for the sound server: close
  // on a thread of its own and wait for it a little, then leave it be.
  const SDL_AudioDeviceID device = device_;
  auto closed = std::make_shared<std::promise<void>>();
  std::future<void> done = closed->get_future();
  try {
    std::thread([device, closed] {
      SDL_CloseAudioDevice(device);
      closed->set_value();
    }).detach();
  } catch (const std::system_error&) {
    SDL_CloseAudioDevice(device);  // no thread to wait with
    return true;
  }
  return done.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
}

void TMusicPlayback::Stop() {
  bool leftOpen = false;
  if (device_ != 0) {
    if (deviceLost_ || !CloseDevice()) {
      // its server does not answer: the device, its thread and its link stay as they are
      leftOpen = true;
      LeaveAudioOpenAtExit();
    } else {
      delete link_;
    }
    link_ = nullptr;
    device_ = 0;
  }
  if (silentThread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(silentMutex_);
      silentStop_ = true;
    }
    silentWake_.notify_all();
    silentThread_.join();
  }
  if (audioInited_) {
    if (!leftOpen) SDL_QuitSubSystem(SDL_INIT_AUDIO);  // balances our SDL_InitSubSystem; reference counted
    audioInited_ = false;
  }
}

// While playing, Length is the estimate, or just past what has played when the music runs longer
// than estimated, so Position < Length; once the decoder has reached the end both are exactly
// the frames played. Never opened: both 0.
int64_t TMusicPlayback::Position() {
  if (ended_.load(std::memory_order_acquire)) return length_.load(std::memory_order_relaxed);
  const int64_t played = played_.load(std::memory_order_relaxed);
  if (device_ != 0 && !deviceLost_ && !paused_) {
    const Clock::time_point now = Clock::now();
    if (played != lastPlayed_) {
      lastPlayed_ = played;
      lastMove_ = now;
    } else if (now - lastMove_ > std::chrono::milliseconds(kStallMs)) {
      GiveUpDevice(lastMove_);
    }
  }
  return played;
}

void TMusicPlayback::Pause() {
  if (paused_ || (device_ == 0 && !silentThread_.joinable())) return;
  paused_ = true;
  if (device_ != 0 && !deviceLost_) SDL_PauseAudioDevice(device_, 1);  // returns once no callback runs
  std::lock_guard<std::mutex> lock(silentMutex_);
  silentPaused_ = true;
}

void TMusicPlayback::Resume() {
  if (!paused_) return;
  paused_ = false;
  if (device_ != 0 && !deviceLost_) {
    lastMove_ = Clock::now();  // the watch starts afresh
    SDL_PauseAudioDevice(device_, 0);
  }
  {
    std::lock_guard<std::mutex> lock(silentMutex_);
    silentPaused_ = false;
  }
  silentWake_.notify_all();
}

int64_t TMusicPlayback::Length() const {
  if (ended_.load(std::memory_order_acquire)) return length_.load(std::memory_order_relaxed);
  const int64_t len = length_.load(std::memory_order_relaxed);
  if (len == 0) return 0;
  return std::max(len, played_.load(std::memory_order_relaxed) + 1);
}

}  // namespace music
