// System room. Monotonic clock and absolute sleep on the POSIX clock. See clock.h.
#include "system/clock.h"

#include <errno.h>
#include <time.h>

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntilNs(int64_t ns) {
  if (ns <= 0) return;  // the monotonic clock is past that already
  const timespec deadline{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    // interrupted by a signal: the deadline is absolute, so simply wait for it again
  }
}
