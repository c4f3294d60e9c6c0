// Services room. Playing a decoded stream in real time: an SDL audio device fed from its callback,
// or, when no device opens, a silent thread that takes the samples off a steady clock at the
// stream's rate, so the music still ends when it would. Publishes the position and length as
// atomics. Owned by TMusic (music.cpp); Start and Stop on the main thread, Fill on the audio or
// silent thread.
#pragma once
#include <atomic>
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
  // estimate until the end); both exactly what played once the decoder has finished.
  int64_t Position() const;
  int64_t Length() const;

 private:
  void Fill(uint8_t* out, size_t bytes);
  static void AudioCallback(void* user, uint8_t* stream, int len);
  void SilentLoop();

  TMusicDecoder* decoder_ = nullptr;  // while playing: read by the playing thread only
  int frameBytes_ = 0;                // bytes per sample frame of decoder output (S16)
  int64_t estimate_ = 0;              // the decoder's length estimate; main thread

  // Published to the main thread. played: frames of decoded audio handed out so far; length:
  // the estimate until the decoder reaches the end, then exactly what played.
  std::atomic<int64_t> played_{0};
  std::atomic<int64_t> length_{0};
  std::atomic<bool> ended_{false};

  // Playing thread only (main thread while stopped): decoding has stopped for good, and how many
  // reads in a row gave nothing.
  bool decodeFinished_ = false;
  int emptyReads_ = 0;

  // The SDL device, or the silent clock thread.
  bool audioInited_ = false;
  uint32_t device_ = 0;  // SDL_AudioDeviceID
  std::thread silentThread_;
  std::mutex silentMutex_;
  std::condition_variable silentWake_;
  bool silentStop_ = false;  // guarded by silentMutex_
};

}  // namespace music
