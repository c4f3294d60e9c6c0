// Services room. Playing a decoded stream in real time. A music thread of its own decodes ahead
// into a buffer of samples (every read of the tune happens there); the SDL audio device's callback
// only copies from that buffer. Where the sound cannot follow the clock (no device at all, a
// device that stops asking for samples, a read of the tune that stalls) the position goes on by a
// steady clock at the stream's rate, and the music picks up again at the clock's position when
// the device or the decoder comes back, so the music still ends when it would; a device that is
// lost is followed to the default one, opened on a thread of its own. Publishes the
// position and length as atomics; holds, resumes and mutes playback. Owned by TMusic (music.cpp);
// Start, Stop, Pause, Resume and Position on the main thread, FillDevice on the audio thread,
// DecodeLoop on the music thread, ReopenLoop on the reopening thread.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/music/decoder.h"

namespace music {

// What the device is asked for (SDL_AudioSpec's fields the playback sets), kept apart from SDL's
// header.
struct TDeviceRequest {
  int freq = 0;
  int channels = 0;
  int samples = 0;
};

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
  // Plays `decoder` from its start (rewound on the music thread) on the default audio device,
  // or by the silent clock with one line on stderr when there is none. A stream that cannot be
  // rewound is reported as finished where it stands. Throws std::system_error when no thread
  // can be had.
  void Start(std::shared_ptr<TMusicDecoder> decoder);
  // Stops the device and the music thread within a bounded time: a device whose server does not
  // answer is left open, a music thread stuck in a read is left to finish on its own (it keeps
  // the decoder alive until then). Safe when not playing.
  void Stop();
  // Sample frames played, and the length: Position < Length while playing (Length may be an
  // estimate until the end); both exactly what played once the decoder has finished. Position
  // also runs the device's watch (see kStallMs), lets a device that was lost go (the clock
  // carries on) while the default device is opened in the background, and takes that device on
  // once it is open; it never ends the program.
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

  // The device's watch. It measures the time since the device's own callback last ran (not the
  // published position). Before the device has asked a second time (its stream has not really
  // started: PulseAudio's null sink, for one, may wait up to two seconds after the first fill)
  // the clock takes over only after kStartStallMs; once it has, after kStallMs without a
  // callback (over five of its 93 ms buffers). Either way the device is kept, and the music
  // continues from the clock's position once its callbacks come at its own pace again (see
  // FillDevice).
  static constexpr int kStallMs = 500;
  static constexpr int kStartStallMs = 3000;
  // How often the reopening thread tries the default device again while there is none.
  static constexpr int kReopenRetryMs = 500;

 private:
  using Clock = std::chrono::steady_clock;

  // What the device's callback and the music thread share with the playback, under `mutex`.
  // Held by shared pointers: a music thread left stuck in a read keeps it (and its decoder)
  // alive until the read returns.
  struct TStream {
    std::mutex mutex;
    std::condition_variable wake;    // the music thread: room in the buffer, a skip or stop
    std::condition_variable filled;  // the main thread: samples decoded, the music thread ended
    // Decoded samples ahead of the cursor: ring of `capacity` frames holding stream frames
    // [ringBegin, ringEnd).
    std::vector<uint8_t> ring;
    int64_t capacity = 0;
    int64_t ringBegin = 0, ringEnd = 0;
    bool finished = false;  // the decoder has stopped for good; ringEnd is then the music's length
    bool stop = false;      // the music thread is to end
    bool threadDone = false;  // the music thread has ended
    // The stream frame the listener is at: the next one the device is handed, or the clock's
    // position. Frames before it are dropped, and skipped by the decoder.
    int64_t cursor = 0;
    int frameBytes = 4;
  };

  // What the audio callback reaches the playback through. It outlives a device that had to be
  // left open (whose thread may wake whenever its server does), so that callback finds `lost`
  // set and touches nothing else.
  struct TDeviceLink {
    std::mutex mutex;
    bool lost = false;  // guarded by mutex
    TMusicPlayback* owner = nullptr;
  };

  // The default device opened (paused) on the reopening thread, handed to the main thread. The
  // thread holds it too: when the playback stops first (cancel), the thread closes what it opened
  // itself.
  struct TReopen {
    std::mutex mutex;
    std::condition_variable wake;  // the thread: cancel; the main thread: ended
    bool cancel = false;           // the playback no longer wants a device
    bool ended = false;            // the thread has ended
    uint32_t device = 0;           // the device opened, not yet taken by the main thread
    TDeviceLink* link = nullptr;
    int64_t bufferFrames = 0;
  };

  // The music thread: rewinds the decoder and keeps the ring full, skipping what the cursor has
  // passed.
  static void DecodeLoop(std::shared_ptr<TStream> stream, std::shared_ptr<TMusicDecoder> decoder);
  // Copies `frames` frames from the cursor on into `out` (silence where the ring has none) and
  // moves the cursor past them; returns the frames of music that remain there (fewer at the
  // end). Under stream_->mutex.
  int64_t TakeLocked(uint8_t* out, int64_t frames);
  // Adds `frames` to what has played; `last`: the music ends with them (Position = Length).
  void Publish(int64_t frames, bool last);
  // The clock's position at `now`. Under stream_->mutex.
  int64_t ClockPositionLocked(Clock::time_point now) const;
  // Hands the sound over to the clock from `since` (when the device last played) on.
  void StartClockLocked(Clock::time_point since);
  // The clock's turn: publishes its position, lets the music thread skip up to it, and ends the
  // music once the clock has passed the decoder's end. Under stream_->mutex.
  void AdvanceClockLocked(Clock::time_point now);
  // The device: counts the buffer it was handed before and fills the next.
  void FillDevice(uint8_t* out, size_t bytes);
  static void AudioCallback(void* user, uint8_t* stream, int len);
  // Opens the default device paused; false with SDL's words in *why.
  bool OpenDevice(std::string* why);
  // What the device is asked for: the stream's rate and channels, the buffer's length.
  TDeviceRequest Request() const;
  // Closes the device, waiting for its server for a bounded time; when it had to be left open,
  // its link stays with it and the exit leaves the audio system alone. The close's end, which
  // may come later.
  std::shared_future<void> CloseDevice();
  // The device was lost (unplugged, its sink gone, its server gone): one line on stderr, the
  // device closed within a bounded time, the clock goes on, and the reopening thread starts.
  void FollowLostDevice();
  // The reopening thread: once the lost device's close is over, opens the default device (paused)
  // every kReopenRetryMs until one opens or the playback cancels.
  static void ReopenLoop(std::shared_ptr<TReopen> reopen, std::shared_future<void> closed,
                         TDeviceRequest request, TDeviceLink* link);
  // Takes on the device the reopening thread opened, if it has: the clock hands the music to it.
  void TakeReopenedDevice();
  // Ends the reopening thread's wait, and waits for it a little; a thread still in an open (a
  // server that does not answer) is left to end on its own, and the audio system stays up.
  void CancelReopen();
  // The watch: hands the sound to the clock when the device has not called for too long.
  void WatchLocked(Clock::time_point now);

  std::shared_ptr<TStream> stream_;  // while playing
  std::thread musicThread_;
  long rate_ = 0;
  int64_t bufferFrames_ = 0;  // frames per device callback
  int64_t estimate_ = 0;      // the decoder's length estimate; main thread

  // Published to the main thread. played: frames of the music played so far (a device's buffer
  // once the device asks for the next, the clock's as they fall due); length: the estimate until
  // the decoder reaches the end, then exactly what played.
  std::atomic<int64_t> played_{0};
  std::atomic<int64_t> length_{0};
  std::atomic<bool> ended_{false};

  // Under stream_->mutex. The buffer last handed to the device, counted once the device asks for
  // the next one: its frames, and whether the music ends with it.
  struct THeld {
    int64_t frames = 0;
    bool last = false;
  };
  THeld held_;
  // Under stream_->mutex. The clock has the sound (no device, or the device's watch took over):
  // its position is clockBase_ frames plus the time since clockStart_.
  bool clockRuns_ = false;
  // Under stream_->mutex. The device has asked again while the clock runs (or is one reopened
  // while it runs); its callbacks that come at once after that are handed silence until they
  // come at their own pace (a reopened one's first callback always).
  bool settling_ = false;
  int64_t clockBase_ = 0;
  Clock::time_point clockStart_{};
  // Under stream_->mutex. The device's callbacks: how many since it was opened, when the last ran.
  int64_t callbacks_ = 0;
  Clock::time_point lastCallback_{};
  Clock::time_point deviceOpened_{};

  // The SDL device. Main thread.
  bool audioInited_ = false;
  uint32_t device_ = 0;              // SDL_AudioDeviceID; 0 when the clock plays alone
  TDeviceLink* link_ = nullptr;      // the device's callback link; leaked with a device left open
  std::shared_ptr<TReopen> reopen_;  // while the reopening thread runs
  bool leftOpen_ = false;            // a device had to be left open: the audio system stays up
  bool toldStall_ = false;           // the stall's line has been printed
  bool paused_ = false;              // Pause was called and Resume not yet; main thread
  std::atomic<bool> muted_{false};   // set by the main thread, read where the samples are made
};

}  // namespace music
