// Program room. The pacing thread: wakes on a fixed 60 Hz grid of the performance counter and hands
// each tick, the callable it was given, to the main thread in one Synchronize. It touches only its
// own timing state; Pause, Resume and the destructor belong to the main thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/thread.h"

// FrameOffsets[k] = (k * freq) div 60 for k = 0..59: where tick k falls within a second.
void FillFrameOffsets(int64_t freq, int64_t offsets[60]);

class Tautomagic2 final : public TThread {
 public:
  // Starts running at once; every tick runs `tick` on the main thread (the main form's OnTick).
  explicit Tautomagic2(std::function<void()> tick);
  // Main thread: stops the thread (Terminate, WaitFor) before the object goes away, so a tick
  // never runs on a half-destroyed object. A tick already due is still delivered.
  ~Tautomagic2() override;
  // Counter value at which the grid of ticks began (0 until the thread has read it); for
  // measuring how late ticks arrive. Any thread.
  int64_t GridStart() const { return gridStart_.load(); }
  // Main thread: no more ticks until Resume. The tick due when the thread notices goes out at
  // Resume, and the grid moves on by the time between, so the ticks that follow keep their
  // spacing (no catch-up burst) and GridStart moves with it. A Terminate while paused ends the
  // thread without that tick (within 100 ms).
  void Pause();
  void Resume();
  bool Paused() const { return paused_.load(); }

 protected:
  void Execute() override;

 private:
  void WaitWhilePaused();
  const std::function<void()> tick_;  // what every tick runs; called on the main thread only
  // Written by the pacing thread before its first tick and after each pause.
  std::atomic<int64_t> gridStart_{0};
  std::atomic<bool> paused_{
      false};              // set and cleared by the main thread, read by the pacing thread
  std::mutex pauseMutex_;  // with pauseWake_: the pacing thread waits out a pause
  std::condition_variable pauseWake_;
};
