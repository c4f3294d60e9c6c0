// System room. The operating system's monotonic clock in nanoseconds and an absolute sleep on it.
// Any thread.
#pragma once
#include <cstdint>

// Nanoseconds on CLOCK_MONOTONIC.
int64_t MonotonicNs();
// Sleeps the calling thread until MonotonicNs() reads at least `ns` (one wake-up, however far
// away that is); returns at once when that point has already passed.
void SleepUntilNs(int64_t ns);
