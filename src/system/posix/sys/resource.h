// System room, Windows builds only: getrusage's CPU times and peak memory, on the Windows API
// (posixcalls_windows.cpp). Any thread.
#pragma once
#include <sys/time.h>

#define RUSAGE_SELF 0
struct rusage {
  struct timeval ru_utime;  // user CPU time
  struct timeval ru_stime;  // system CPU time
  long ru_maxrss;           // peak working set, in KiB
};
// Only RUSAGE_SELF: this process's figures. 0, or -1 with EINVAL.
int getrusage(int who, struct rusage* usage);
