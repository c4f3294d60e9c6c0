// Services room. Tick statistics for --stats: a lateness histogram against the pacing thread's 60
// Hz grid, CPU time and peak memory from getrusage. Main thread.
#include "services/framestats.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include "system/clock.h"

namespace {
// Everything measured; written by the tick and the close handler on the main thread.
struct TFrameStats {
  static constexpr int kBins = 2000;  // 0.05 ms each: lateness 0 .. 100 ms, the last bin is more
  int64_t freq = 0;
  int64_t programStart = 0;      // counter when the program started
  int64_t pacingStart = 0;       // counter at which the pacing thread's grid began
  int64_t ticks = 0;             // ticks handled before closing began
  int64_t firstPresent = 0;      // counter at the first present
  int64_t closeStart = 0;        // counter when the close handler began; 0 while running
  bool paused = false;           // paused now: the grid has not moved past this pause yet
  int64_t lateness[kBins] = {};  // histogram of tick lateness
};
TFrameStats Stats;

double Percentile(double fraction) {
  int64_t seen = 0;
  for (int i = 0; i < TFrameStats::kBins; ++i) {
    seen += Stats.lateness[i];
    if (seen >= fraction * Stats.ticks) return (i + 0.5) * 0.05;
  }
  return 100.0;
}
}  // namespace

void StartFrameStats(int64_t programStart, int64_t gridStart) {
  Stats.freq = 1000000000;  // the clock counts nanoseconds
  Stats.programStart = programStart;
  Stats.pacingStart = gridStart;
}

void RecordTick(int64_t now, int64_t gridStart) {
  if (Stats.closeStart || Stats.freq == 0) return;
  // the grid's start moves on after a pause; the time paused counts neither as lateness nor as
  // running time
  if (gridStart) Stats.pacingStart = gridStart;
  // tick number k (from 0) is due at its place on the 60 Hz grid
  const int64_t k = Stats.ticks++;
  const int64_t due = Stats.pacingStart + (k / 60) * Stats.freq + ((k % 60) * Stats.freq) / 60;
  const int64_t bin = (now - due) * 20000 / Stats.freq;
  Stats.lateness[std::clamp<int64_t>(bin, 0, TFrameStats::kBins - 1)]++;
  if (k == 0) Stats.firstPresent = now;
}

void MarkPaused(bool paused) { Stats.paused = paused; }

void MarkClosing(int64_t now) {
  // Closed while paused: the run ended where the grid stopped, at the tick the pause held back
  // (the grid moves its start on only when a pause ends).
  if (Stats.paused && Stats.freq) {
    const int64_t k = Stats.ticks;
    now = std::min(now, Stats.pacingStart + (k / 60) * Stats.freq + ((k % 60) * Stats.freq) / 60);
  }
  Stats.closeStart = now;
}

void PrintFrameStats(int64_t framesDrawn) {
  const int64_t now = MonotonicNs();
  const double freq = static_cast<double>(Stats.freq ? Stats.freq : 1);
  const double running = Stats.closeStart ? (Stats.closeStart - Stats.pacingStart) / freq : 0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  const double total = (now - Stats.programStart) / freq;
  std::fprintf(
      stderr,
      "tindrova: stats: frames %lld, ticks %lld in %.3f s (%.2f per second), tick lateness "
      "median %.2f ms, 99th percentile %.2f ms, first present %.1f ms after start, cpu "
      "%.1f %% of one core over %.2f s, peak memory %.1f MB\n",
      static_cast<long long>(framesDrawn), static_cast<long long>(Stats.ticks), running,
      running > 0 ? Stats.ticks / running : 0.0, Percentile(0.5), Percentile(0.99),
      Stats.ticks ? (Stats.firstPresent - Stats.programStart) / freq * 1000 : 0.0,
      total > 0 ? cpu / total * 100 : 0.0, total, usage.ru_maxrss / 1024.0);
}
