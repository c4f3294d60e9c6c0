// Platform room. High-resolution counter and the sleep until an absolute counter value. Any
// thread; touches no window or device.
#pragma once
#include <cstdint>

// Counter ticks per second (the monotonic clock counts nanoseconds, so always 1e9).
void QueryPerformanceFrequency(int64_t* freq);
// Current value of the monotonic counter, in ticks of QueryPerformanceFrequency.
void QueryPerformanceCounter(int64_t* counter);
// Sleeps the calling thread until the counter reads at least `counter` (one wake-up, however far
// away that is); returns at once when that point has already passed.
void SleepUntil(int64_t counter);
