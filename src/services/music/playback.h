// Services room. Playing a decoded stream in real time: an SDL audio device fed from its callback,
// or, when no device opens, a silent thread that takes the samples off a steady clock at the
// stream's rate, so the music still ends when it would. Publishes the position and length as
// atomics; holds, resumes and mutes playback. Owned by TMusic (music.cpp); Start, Stop, Pause and
// Resume on the main thread, FillDevice on the audio thread, Fill on the silent thread.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "services/music/decoder.h"

namespace music {

class TMusicPlayback {
 public:
  TMusicPlayback() = default;
  ~TMusicPlayback() { Stop(); }
  TMusicPlayback(const TMusicPlayback&) = delete;
  TMusicPlayback& operator=(const TMusicPlayback&) = delete;

  // Position and length 0 again (before a stream is opened).
  void Reset();
  // Length shown before playing: the decoder's estimate.
  void SetEstimate(int64_t frames);
  // Plays `decoder` (rewound) from its start on the default audio device, or silently in real
  // time with one line on stderr when there is none. A stream that cannot be rewound is reported
  // as finished where it stands.
  void Start(TMusicDecoder* decoder);
  // Stops the device or the silent thread; the decoder is left alone. Safe when not playing.
  void Stop();
  // Sample frames played, and the length: Position < Length while playing (Length may be an
  // estimate until the end); both exactly what played once the decoder has finished. Position
  // also watches the device: one that has taken nothing for kStallMs is given up on.
  int64_t Position();
  int64_t Length() const;
  // Holds playback where it is (the device, or the silent clock, stops taking samples; the
  // device's watch rests meanwhile) and goes on from there. Nothing when not playing or when
  // already so. Main thread.
  void Pause();
  void Resume();
  // Silence in place of the samples while muted; the stream is taken as before. Any time.
  void SetMuted(bool muted) { muted_.store(muted); }
  bool Muted() const { return muted_.load(); }

 private:
  using Clock = std::chrono::steady_clock;
  // How long a device may take no samples before it counts as lost: many of its buffers.
  static constexpr int kStallMs = 400;

  // What the audio callback reaches the playback through. It outlives a device that was given
  // up on (whose thread may wake whenever its server does), so that callback finds `lost` set
  // and touches nothing else.
  struct TDeviceLink {
    std::mutex mutex;
    bool lost = false;                 // guarded by mutex
    TMusicPlayback* owner = nullptr;
  };

  // Decodes into `bytes` of `out`, silence after the end; the whole frames written.
  int64_t Decode(uint8_t* out, size_t bytes);
  // Adds `frames` to what has played; `last`: the music ends with them (Position = Length).
  void Publish(int64_t frames, bool last);
  // The silent clock: decodes and counts at once (it takes frames off the clock as they fall due).
  void Fill(uint8_t* out, size_t bytes);
  // The device: decodes into its buffer and counts the buffer it was handed before.
  void FillDevice(uint8_t* out, size_t bytes);
  static void AudioCallback(void* user, uint8_t* stream, int len);
  void SilentLoop(Clock::time_point start);
  void StartSilentClock(Clock::time_point start);
  // Gives the device up: its callback no longer decodes, the silent clock takes over from `since`
  // (when the device last took samples), one line on stderr says so.
  void GiveUpDevice(Clock::time_point since);
  // Closes the device, waiting for its server for a bounded time; false when it had to be left
  // open.
  bool CloseDevice();

  TMusicDecoder* decoder_ = nullptr;  // while playing: read by the playing thread only
  int frameBytes_ = 0;                // bytes per sample frame of decoder output (S16)
  int64_t estimate_ = 0;              // the decoder's length estimate; main thread

  // Published to the main thread. played: frames of decoded audio played so far (a device's
  // buffer once the device asks for the next, the silent clock's as they fall due); length:
  // the estimate until the decoder reaches the end, then exactly what played.
  std::atomic<int64_t> played_{0};
  std::atomic<int64_t> length_{0};
  std::atomic<bool> ended_{false};

  // Playing thread only (main thread while stopped): decoding has stopped for good, and how many
  // reads in a row gave nothing.
  bool decodeFinished_ = false;
  int emptyReads_ = 0;
  // The buffer last handed to the device, counted once the device asks for the next one (or is
  // given up on): its frames, and whether the music ends with it. The device's thread (the main
  // thread while stopped, or under the link's mutex).
  struct THeld {
    int64_t frames = 0;
    bool last = false;
  };
  THeld held_;

  // The SDL device, or the silent clock thread.
  bool audioInited_ = false;
  uint32_t device_ = 0;  // SDL_AudioDeviceID
  TDeviceLink* link_ = nullptr;  // the device's callback link; leaked with a device given up on
  bool deviceLost_ = false;      // the device was given up on; main thread
  // The device's watch: the position last seen and when it last moved. Main thread.
  int64_t lastPlayed_ = -1;
  Clock::time_point lastMove_{};
  std::thread silentThread_;
  std::mutex silentMutex_;
  std::condition_variable silentWake_;
  bool silentStop_ = false;  // guarded by silentMutex_
  bool silentPaused_ = false;  // guarded by silentMutex_: the silent clock is held
  bool paused_ = false;        // Pause was called and Resume not yet; main thread
  std::atomic<bool> muted_{false};  // set by the main thread, read where the samples are made
};

}  // namespace music
