// Platform room. The performance counter and the absolute sleep, on the system's monotonic clock
// (system/clock). Any thread.
#include "platform/timing.h"

#include "system/clock.h"

void QueryPerformanceFrequency(int64_t* freq) { *freq = 1000000000; }

void QueryPerformanceCounter(int64_t* counter) { *counter = MonotonicNs(); }

void SleepUntil(int64_t counter) { SleepUntilNs(counter); }
