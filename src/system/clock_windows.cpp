// System room, Windows builds only. The monotonic clock on QueryPerformanceCounter and the absolute
// sleep on a waitable timer (a high-resolution one where Windows has it). See clock.h. Any thread.
#include <windows.h>

#include "system/clock.h"

namespace {
// Counts a second of QueryPerformanceCounter; fixed at boot, read once.
int64_t CounterFrequency() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
  }();
  return frequency;
}

// The calling thread's timer for SleepUntilNs, made on its first sleep and kept for the thread's
// life; null when none could be made (the sleep then falls back on Sleep).
HANDLE ThreadTimer() {
  thread_local HANDLE timer = [] {
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif
    HANDLE made = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                         TIMER_ALL_ACCESS);
    if (!made) {
      // an older Windows: a plain timer, at the 1 ms tick the whole process then asks for
      static const bool fineTick = (timeBeginPeriod(1), true);
      (void)fineTick;
      made = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    }
    return made;
  }();
  return timer;
}
}  // namespace

int64_t MonotonicNs() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  const int64_t f = CounterFrequency();
  return c.QuadPart / f * 1000000000 + c.QuadPart % f * 1000000000 / f;
}

void SleepUntilNs(int64_t ns) {
  // one wait as a rule; again only when a timer of coarser grain than the clock woke a little early
  for (int64_t left = ns - MonotonicNs(); left > 0; left = ns - MonotonicNs()) {
    HANDLE timer = ThreadTimer();
    LARGE_INTEGER due;
    due.QuadPart = -((left + 99) / 100);  // relative, in 100 ns units, rounded up
    if (timer && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
      WaitForSingleObject(timer, INFINITE);
    } else {
      Sleep(static_cast<DWORD>((left + 999999) / 1000000));
    }
  }
}
