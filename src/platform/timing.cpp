// Monotonic counter and sleeps on the POSIX clock. Used by the pacing thread and start-up.
#include "platform/timing.h"

#include <errno.h>
#include <time.h>

void QueryPerformanceFrequency(int64_t* freq) { *freq = 1000000000; }

void QueryPerformanceCounter(int64_t* counter) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  *counter = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void Sleep(uint32_t ms) {
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&req, &req) != 0) {
    // interrupted by a signal: sleep the rest
  }
}

void SleepUntil(int64_t counter) {
  if (counter <= 0) return;  // the monotonic clock is past that already
  // The counter is CLOCK_MONOTONIC in ns, so it converts straight into an absolute deadline.
  const timespec deadline{static_cast<time_t>(counter / 1000000000),
                          static_cast<long>(counter % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    // interrupted by a signal: the deadline is absolute, so simply wait for it again
  }
}
