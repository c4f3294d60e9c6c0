// Program room. The 60 Hz pacing thread: sleeps until the next point of a fixed grid on the
// performance counter, then hands its tick to the main thread. Execute runs on the pacing thread;
// the rest on the main thread.
#include "program/pacing.h"

#include <chrono>
#include <utility>

#include "platform/timing.h"

void FillFrameOffsets(int64_t freq, int64_t offsets[60]) {
  for (int64_t k = 0; k < 60; ++k) offsets[k] = (k * freq) / 60;
}

Tautomagic2::Tautomagic2(std::function<void()> tick) : tick_(std::move(tick)) {
  Start();  // last: the class is final, so Execute sees a fully built object
}

Tautomagic2::~Tautomagic2() {
  Terminate();
  try {
    WaitFor();
  } catch (...) {
    // a tick's handler threw on the main thread; ~TThread finishes the wait
  }
}

void Tautomagic2::Execute() {
  NameThisThread("pacing");
  int64_t freq;
  QueryPerformanceFrequency(&freq);
  int64_t FrameOffsets[60];
  FillFrameOffsets(freq, FrameOffsets);

  int64_t base;  // counter value of tick 0 of the current second
  QueryPerformanceCounter(&base);
  gridStart_.store(base);
  int k = 0;  // tick within the current second, 0..59
  do {
    // Each tick is placed on the grid, not after the previous one: lateness never accumulates,
    // and ticks missed while the main thread was busy follow one another until caught up.
    // One sleep straight to the first counter value past the tick's point: the thread wakes
    // once per tick, and on time. A tick already due does not wait (its deadline has passed),
    // so missed ticks go out back to back; a wake before the deadline sleeps again.
    const int64_t target = base + FrameOffsets[k];
    int64_t now;
    do {
      SleepUntil(target + 1);
      QueryPerformanceCounter(&now);
    } while (now <= target);
    if (paused_.load()) {
      // The tick waits out the pause; then the grid starts again from now, as if the pause had
      // not been.
      WaitWhilePaused();
      if (Terminated()) break;
      QueryPerformanceCounter(&now);
      base += now - target;
      gridStart_.fetch_add(now - target);
    }
    Synchronize(tick_);
    if (++k > 59) {
      k = 0;
      base += freq;
    }
  } while (!Terminated());
}

void Tautomagic2::Pause() {
  std::lock_guard<std::mutex> lock(pauseMutex_);
  paused_.store(true);
}

void Tautomagic2::Resume() {
  {
    std::lock_guard<std::mutex> lock(pauseMutex_);
    paused_.store(false);
  }
  pauseWake_.notify_all();
}

void Tautomagic2::WaitWhilePaused() {
  std::unique_lock<std::mutex> lock(pauseMutex_);
  // Terminate does not wake this wait; looking every 100 ms is soon enough for it.
  while (paused_.load() && !Terminated()) pauseWake_.wait_for(lock, std::chrono::milliseconds(100));
}
