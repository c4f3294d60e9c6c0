// Services room. Real-time playback of a decoded stream: the music thread decodes ahead into a
// ring of samples, the SDL audio device's callback copies from it, and a steady clock carries the
// position wherever the sound cannot (no device, a device that stopped asking, a stalled read);
// the device's watch, a lost device let go and the default one opened in its place on a thread of
// its own; pause, resume and mute. Started,
// stopped, paused and asked for the position by TMusic on the main thread.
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

namespace {

// Frames the music thread decodes at a time.
constexpr int64_t kChunkFrames = 4096;
// How long Start waits for the first decoded samples before the device starts, and Stop for
// the music thread to end, before it is left to finish on its own.
constexpr auto kFirstSamplesWait = std::chrono::milliseconds(200);
constexpr auto kMusicThreadWait = std::chrono::milliseconds(300);
// How long Stop waits for a device to close before it is left open.
constexpr auto kCloseWait = std::chrono::milliseconds(300);

}  // namespace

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

void TMusicPlayback::DecodeLoop(std::shared_ptr<TStream> stream,
                                std::shared_ptr<TMusicDecoder> decoder) {
  TStream& s = *stream;
  // a thread of an earlier start may still be in a read through this decoder: wait it out
  std::unique_lock<std::mutex> use(decoder->useMutex);
  const int64_t fb = s.frameBytes;
  std::vector<uint8_t> chunk(static_cast<size_t>(kChunkFrames * fb));
  bool stopNow;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    stopNow = s.stop;
  }
  const bool rewound = !stopNow && decoder->Rewind();
  int emptyReads = 0;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!rewound) s.finished = true;  // cannot restart: finished where it stands
  while (!s.stop && !s.finished) {
    if (s.ringBegin < s.cursor) s.ringBegin = std::min(s.cursor, s.ringEnd);
    const bool behind = s.ringEnd < s.cursor;
    const int64_t room =
        behind ? kChunkFrames : std::min(kChunkFrames, s.capacity - (s.ringEnd - s.ringBegin));
    if (room <= 0) {
      s.wake.wait(lock);
      continue;
    }
    lock.unlock();
    size_t done = 0;
    const TDecodeStatus status =
        decoder->Decode(chunk.data(), static_cast<size_t>(room * fb), &done);  // may stall
    lock.lock();
    if (status == TDecodeStatus::Data) {
      // a decoder that keeps returning nothing would spin here for ever
      if (done == 0 && ++emptyReads > 16) s.finished = true;
      if (done > 0) emptyReads = 0;
    } else if (status == TDecodeStatus::Finished) {
      s.finished = true;
    }
    int64_t n = static_cast<int64_t>(done) / fb;
    const uint8_t* from = chunk.data();
    if (s.ringEnd < s.cursor) {
      // the listener has gone on meanwhile: skip what it has passed
      const int64_t skip = std::min(n, s.cursor - s.ringEnd);
      s.ringEnd += skip;
      s.ringBegin = s.ringEnd;
      from += skip * fb;
      n -= skip;
    }
    while (n > 0) {
      const int64_t at = s.ringEnd % s.capacity;
      const int64_t run = std::min(n, s.capacity - at);
      std::memcpy(s.ring.data() + at * fb, from, static_cast<size_t>(run * fb));
      from += run * fb;
      s.ringEnd += run;
      n -= run;
    }
    s.filled.notify_all();
  }
  s.threadDone = true;
  s.filled.notify_all();
}

int64_t TMusicPlayback::TakeLocked(uint8_t* out, int64_t frames) {
  TStream& s = *stream_;
  const int64_t fb = s.frameBytes;
  const int64_t from = s.cursor;
  if (s.ringBegin < from) s.ringBegin = std::min(from, s.ringEnd);
  const int64_t have = s.ringEnd > from ? std::min(frames, s.ringEnd - from) : 0;
  for (int64_t copied = 0; copied < have;) {
    const int64_t at = (from + copied) % s.capacity;
    const int64_t run = std::min(have - copied, s.capacity - at);
    std::memcpy(out + copied * fb, s.ring.data() + at * fb, static_cast<size_t>(run * fb));
    copied += run;
  }
  if (have < frames) std::memset(out + have * fb, 0, static_cast<size_t>((frames - have) * fb));
  s.cursor = from + frames;
  s.ringBegin = std::min(s.cursor, s.ringEnd);
  s.wake.notify_all();
  // while the music goes on, a buffer the decoder could not fill in time still takes its time
  return s.finished ? std::clamp<int64_t>(s.ringEnd - from, 0, frames) : frames;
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

int64_t TMusicPlayback::ClockPositionLocked(Clock::time_point now) const {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now - clockStart_).count();
  if (elapsed <= 0) return clockBase_;
  return clockBase_ +
         static_cast<int64_t>(static_cast<long double>(elapsed) * rate_ / 1000000000.0L);
}

void TMusicPlayback::StartClockLocked(Clock::time_point since) {
  // the buffer the device was handed last plays from `since` on: the clock counts it instead
  clockRuns_ = true;
  clockBase_ = played_.load(std::memory_order_relaxed);
  clockStart_ = since;
  held_ = THeld{};
}

void TMusicPlayback::AdvanceClockLocked(Clock::time_point now) {
  if (ended_.load(std::memory_order_relaxed)) return;
  TStream& s = *stream_;
  const int64_t position =
      std::max(ClockPositionLocked(now), played_.load(std::memory_order_relaxed));
  if (s.cursor < position) {
    s.cursor = position;  // the music thread skips up to here
    s.wake.notify_all();
  }
  if (s.finished && position >= s.ringEnd) {
    // the clock has passed the music's end: it ends there
    Publish(std::max<int64_t>(0, s.ringEnd - played_.load(std::memory_order_relaxed)), true);
  } else {
    played_.store(position, std::memory_order_relaxed);
  }
}

void TMusicPlayback::FillDevice(uint8_t* out, size_t bytes) {
  const int64_t fb = stream_->frameBytes;
  const int64_t frames = static_cast<int64_t>(bytes) / fb;
  if (static_cast<size_t>(frames * fb) < bytes)
    std::memset(out + frames * fb, 0, bytes - static_cast<size_t>(frames * fb));
  std::lock_guard<std::mutex> lock(stream_->mutex);
  const Clock::time_point now = Clock::now();
  const Clock::time_point previous = lastCallback_;
  ++callbacks_;
  lastCallback_ = now;
  if (clockRuns_) {
    // The device asks again while the clock has the music: its first callback back is handed
    // the music from the clock's position, and the clock keeps the position until the device's
    // callbacks come at its own pace (half a buffer's time or more apart). A server that hung
    // asks at first for all it would have played meanwhile, at once, and throws away what falls
    // into the past (a 2 s hang cost up to 1.7 s more music that way): those callbacks are handed
    // silence, and the music goes on from the clock's position, nothing old replayed. A device
    // opened anew after a loss gets silence from its first callback on (TakeReopenedDevice).
    const auto halfBuffer = std::chrono::nanoseconds(bufferFrames_ * 500000000LL / rate_);
    AdvanceClockLocked(now);
    held_ = THeld{};  // the clock counts the time meanwhile
    if (settling_ && callbacks_ >= 2 && now - previous >= halfBuffer) {
      clockRuns_ = false;
      settling_ = false;
    } else if (settling_) {
      std::memset(out, 0, static_cast<size_t>(frames * fb));
      return;
    } else {
      settling_ = true;
    }
  } else if (held_.frames > 0 || held_.last) {
    // The device asks for more once it has room for a whole buffer: what it was handed last
    // time has been played by now (the end of the music included), not before.
    Publish(held_.frames, held_.last);
    held_ = THeld{};
  }
  if (ended_.load(std::memory_order_relaxed)) {
    std::memset(out, 0, static_cast<size_t>(frames * fb));
    return;
  }
  held_.frames = TakeLocked(out, frames);
  held_.last = stream_->finished && stream_->cursor >= stream_->ringEnd;
  if (muted_.load(std::memory_order_relaxed)) std::memset(out, 0, static_cast<size_t>(frames * fb));
}

void TMusicPlayback::AudioCallback(void* user, uint8_t* stream, int len) {
  const size_t bytes = len > 0 ? static_cast<size_t>(len) : 0;
  auto* link = static_cast<TDeviceLink*>(user);
  std::lock_guard<std::mutex> lock(link->mutex);
  if (link->lost) {
    std::memset(stream, 0, bytes);  // closed or replaced: the playback is no longer ours to touch
    return;
  }
  link->owner->FillDevice(stream, bytes);
}

TDeviceRequest TMusicPlayback::Request() const {
  TDeviceRequest r;
  r.freq = static_cast<int>(rate_);
  r.channels = stream_->frameBytes / 2;
  // About 93 ms per callback: PipeWire's PulseAudio layer lets a 46 ms buffer run dry several
  // times a tune (BENCHMARKS.md, "Sound-server dropouts"). The end stays prompt: a buffer
  // counts as played when the device asks for the next one.
  r.samples = rate_ > 24000 ? 4096 : 2048;
  return r;
}

namespace {

// Opens the default device, paused, for `r` with callbacks through `link`; 0 when it cannot be.
SDL_AudioDeviceID OpenDefault(const TDeviceRequest& r, void* link,
                              void (*callback)(void*, uint8_t*, int)) {
  SDL_AudioSpec want, have;
  SDL_zero(want);
  want.freq = r.freq;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(r.channels);
  want.samples = static_cast<Uint16>(r.samples);
  want.callback = callback;
  want.userdata = link;
  // SDL converts whatever the device takes; the callback is handed the format asked for
  return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

}  // namespace

bool TMusicPlayback::OpenDevice(std::string* why) {
  link_ = new TDeviceLink();
  link_->owner = this;
  const TDeviceRequest request = Request();
  device_ = OpenDefault(request, link_, &TMusicPlayback::AudioCallback);
  if (device_ != 0) {
    bufferFrames_ = request.samples;
    std::lock_guard<std::mutex> lock(stream_->mutex);
    callbacks_ = 0;
    deviceOpened_ = Clock::now();
    return true;
  }
  *why = SDL_GetError();
  delete link_;
  link_ = nullptr;
  return false;
}

void TMusicPlayback::Start(std::shared_ptr<TMusicDecoder> decoder) {
  Stop();
  paused_ = false;
  toldStall_ = false;
  leftOpen_ = false;
  length_.store(estimate_);
  played_.store(0);
  ended_.store(false);
  rate_ = decoder->Rate();
  auto stream = std::make_shared<TStream>();
  stream->frameBytes = 2 * decoder->Channels();
  stream->capacity = std::max<long>(rate_ / 2, 2 * kChunkFrames);  // half a second ahead
  stream->ring.resize(static_cast<size_t>(stream->capacity * stream->frameBytes));
  held_ = THeld{};
  clockRuns_ = false;
  callbacks_ = 0;
  musicThread_ =
      std::thread(&TMusicPlayback::DecodeLoop, stream, std::move(decoder));  // throws when none
  stream_ = stream;  // only a stream with a thread behind it, so that Stop has one to end

  std::string why;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    audioInited_ = true;
    if (OpenDevice(&why)) {
      {
        // the first buffers ready before the device asks (a read that stalls now is a stall)
        std::unique_lock<std::mutex> lock(stream->mutex);
        stream->filled.wait_for(lock, kFirstSamplesWait, [&] {
          return stream->ringEnd >= std::min<int64_t>(2 * bufferFrames_, stream->capacity) ||
                 stream->finished || stream->threadDone;
        });
        deviceOpened_ = Clock::now();
      }
      SDL_PauseAudioDevice(device_, 0);
      return;
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioInited_ = false;
  } else {
    why = SDL_GetError();
  }
  {
    std::lock_guard<std::mutex> lock(stream->mutex);
    StartClockLocked(Clock::now());
  }
  std::fprintf(stderr, "tindrova: no audio device (%s); playing silently\n", why.c_str());
}

std::shared_future<void> TMusicPlayback::CloseDevice() {
  std::promise<void> none;
  none.set_value();
  if (device_ == 0) return none.get_future().share();
  {
    std::lock_guard<std::mutex> lock(link_->mutex);  // waits out a callback that is copying
    link_->lost = true;
  }
  // SDL_CloseAudioDevice waits for the device's thread, which may wait for its sound server:
  // close on a thread of its own and wait for it a little, then leave it be.
  // The link goes with the device: once the close returns no callback can reach it.
  const SDL_AudioDeviceID device = device_;
  TDeviceLink* const link = link_;
  auto closed = std::make_shared<std::promise<void>>();
  std::shared_future<void> done = closed->get_future().share();
  bool ready = true;
  try {
    std::thread([device, link, closed] {
      SDL_CloseAudioDevice(device);
      delete link;
      SDL_TLSCleanup();  // what the close left in this thread's SDL storage
      closed->set_value();
    }).detach();
    ready = done.wait_for(kCloseWait) == std::future_status::ready;
  } catch (const std::system_error&) {
    SDL_CloseAudioDevice(device);  // no thread to wait with
    delete link;
    closed->set_value();
  }
  if (!ready) {
    // its server does not answer: the device, its thread and its link stay as they are
    leftOpen_ = true;
    LeaveAudioOpenAtExit();
  }
  link_ = nullptr;
  device_ = 0;
  return done;
}

void TMusicPlayback::Stop() {
  CancelReopen();
  CloseDevice();
  if (stream_) {
    std::unique_lock<std::mutex> lock(stream_->mutex);
    stream_->stop = true;
    stream_->wake.notify_all();
    const bool ended =
        stream_->filled.wait_for(lock, kMusicThreadWait, [this] { return stream_->threadDone; });
    lock.unlock();
    // a thread still in a read of the tune ends on its own when the read returns; it holds the
    // stream and the decoder until then
    if (musicThread_.joinable()) {
      if (ended)
        musicThread_.join();
      else
        musicThread_.detach();
    }
    stream_.reset();
  }
  if (audioInited_) {
    if (!leftOpen_)
      SDL_QuitSubSystem(SDL_INIT_AUDIO);  // balances our SDL_InitSubSystem; reference counted
    audioInited_ = false;
  }
}

void TMusicPlayback::WatchLocked(Clock::time_point now) {
  const bool started = callbacks_ >= 2;  // asked again after its first buffer
  const Clock::time_point since = callbacks_ == 0 ? deviceOpened_ : lastCallback_;
  const auto limit = std::chrono::milliseconds(started ? kStallMs : kStartStallMs);
  if (now - since > limit) StartClockLocked(since);
}

void TMusicPlayback::FollowLostDevice() {
  {
    std::lock_guard<std::mutex> lock(stream_->mutex);
    if (!clockRuns_) StartClockLocked(lastCallback_);
    settling_ = false;
  }
  const std::shared_future<void> closed = CloseDevice();
  std::fprintf(stderr,
               "tindrova: the sound device was lost; the music goes on on the default device\n");
  std::fflush(stderr);
  // Opening a device waits for its sound server: not on this thread.
  auto reopen = std::make_shared<TReopen>();
  auto* link = new TDeviceLink();
  link->owner = this;
  try {
    std::thread(&TMusicPlayback::ReopenLoop, reopen, closed, Request(), link).detach();
    reopen_ = reopen;
  } catch (const std::system_error&) {
    delete link;  // no thread to open with: the clock plays on alone
  }
}

void TMusicPlayback::ReopenLoop(std::shared_ptr<TReopen> reopen, std::shared_future<void> closed,
                                TDeviceRequest request, TDeviceLink* link) {
  TReopen& r = *reopen;
  closed.wait();  // SDL opens and closes one device at a time
  std::unique_lock<std::mutex> lock(r.mutex);
  while (!r.cancel) {
    lock.unlock();
    const SDL_AudioDeviceID device = OpenDefault(request, link, &TMusicPlayback::AudioCallback);
    lock.lock();
    if (device != 0 && r.cancel) {
      SDL_CloseAudioDevice(device);  // paused: no callback has run
      break;
    }
    if (device != 0) {
      r.device = device;
      r.link = link;
      r.bufferFrames = request.samples;
      link = nullptr;
      break;
    }
    r.wake.wait_for(lock, std::chrono::milliseconds(kReopenRetryMs), [&] { return r.cancel; });
  }
  delete link;  // not handed over
  r.ended = true;
  r.wake.notify_all();
  lock.unlock();
  SDL_TLSCleanup();  // a failed open left its error in this thread's SDL storage
}

void TMusicPlayback::TakeReopenedDevice() {
  if (!reopen_) return;
  {
    std::lock_guard<std::mutex> lock(reopen_->mutex);
    if (reopen_->device == 0) return;
    device_ = reopen_->device;
    link_ = reopen_->link;
    bufferFrames_ = reopen_->bufferFrames;
    reopen_->device = 0;
    reopen_->link = nullptr;
  }
  reopen_.reset();  // the thread has ended, or ends now
  {
    std::lock_guard<std::mutex> lock(stream_->mutex);
    // the clock has the music until the new device's callbacks come at its pace, its first
    // ones included: a new stream's server may take the first buffer and play it only when it
    // asks again, seconds later (a null sink does), and music handed then would be heard that
    // far behind the clock and followed by a jump. Its watch starts afresh.
    callbacks_ = 0;
    settling_ = true;
    deviceOpened_ = Clock::now();
    lastCallback_ = deviceOpened_;
  }
  if (!paused_) SDL_PauseAudioDevice(device_, 0);
}

void TMusicPlayback::CancelReopen() {
  if (!reopen_) return;
  std::unique_lock<std::mutex> lock(reopen_->mutex);
  reopen_->cancel = true;
  reopen_->wake.notify_all();
  if (reopen_->device != 0) {
    SDL_CloseAudioDevice(reopen_->device);  // opened paused, never taken: no callback has run
    reopen_->device = 0;
    delete reopen_->link;
    reopen_->link = nullptr;
  }
  if (!reopen_->wake.wait_for(lock, kCloseWait, [this] { return reopen_->ended; })) {
    // still in an open that waits for its server: it closes what it opens itself
    leftOpen_ = true;
    LeaveAudioOpenAtExit();
  }
  lock.unlock();
  reopen_.reset();
}

// While playing, Length is the estimate, or just past what has played when the music runs longer
// than estimated, so Position < Length; once the decoder has reached the end both are exactly
// the frames played. Never opened: both 0.
int64_t TMusicPlayback::Position() {
  if (ended_.load(std::memory_order_acquire)) return length_.load(std::memory_order_relaxed);
  if (!stream_ || paused_) return played_.load(std::memory_order_relaxed);
  bool stalled = false;
  {
    std::lock_guard<std::mutex> lock(stream_->mutex);
    const Clock::time_point now = Clock::now();
    if (device_ != 0 && !clockRuns_) {
      WatchLocked(now);
      stalled = clockRuns_;
    }
    if (clockRuns_) AdvanceClockLocked(now);
  }
  if (stalled && !toldStall_) {
    toldStall_ = true;
    std::fprintf(stderr,
                 "tindrova: the sound device stopped asking for samples (its sound server does not "
                 "answer); the music goes on by the clock until it asks again\n");
    std::fflush(stderr);
  }
  // a device SDL has found gone (unplugged, its sink removed) is let go, and the default one
  // taken on once it is open
  if (device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) FollowLostDevice();
  TakeReopenedDevice();
  if (ended_.load(std::memory_order_acquire)) return length_.load(std::memory_order_relaxed);
  return played_.load(std::memory_order_relaxed);
}

void TMusicPlayback::Pause() {
  if (paused_ || !stream_) return;
  paused_ = true;
  if (device_ != 0) SDL_PauseAudioDevice(device_, 1);  // returns once no callback runs
  std::lock_guard<std::mutex> lock(stream_->mutex);
  if (clockRuns_) AdvanceClockLocked(Clock::now());  // the clock stops here
}

void TMusicPlayback::Resume() {
  if (!paused_) return;
  paused_ = false;
  {
    std::lock_guard<std::mutex> lock(stream_->mutex);
    const Clock::time_point now = Clock::now();
    // the clock and the watch start afresh
    clockBase_ = played_.load(std::memory_order_relaxed);
    clockStart_ = now;
    lastCallback_ = now;
    deviceOpened_ = now;
  }
  if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

int64_t TMusicPlayback::Length() const {
  if (ended_.load(std::memory_order_acquire)) return length_.load(std::memory_order_relaxed);
  const int64_t len = length_.load(std::memory_order_relaxed);
  if (len == 0) return 0;
  return std::max(len, played_.load(std::memory_order_relaxed) + 1);
}

}  // namespace music
