// The web shell's arithmetic: the desktop pacing thread's 60 Hz grid counted in microseconds of
// the page's clock, and the core's 0x00RRGGBB pixel turned into the canvas's R, G, B, A bytes.
// Used by web/shell.cpp; no state, nothing of the page.
#pragma once
#include <cmath>
#include <cstdint>

// Grid units per second: the page's clock (performance.now(), ms) read in microseconds.
constexpr int64_t kGridFrequency = 1000000;

// Microseconds from `startMs` to `nowMs` on the page's clock, to the nearest one (the clock's
// own steps are 5 us or more, and a difference of two readings in ms is not exact in binary);
// 0 before the start.
inline int64_t ElapsedMicroseconds(double startMs, double nowMs) {
  const double us = std::nearbyint((nowMs - startMs) * 1000.0);
  return us > 0 ? static_cast<int64_t>(us) : 0;
}

// Ticks due `elapsed` microseconds after tick 0, on the same grid as the pacing thread: tick k
// of each second falls at (k * frequency) div 60 within it, and a tick is due once the clock is
// past its point. So tick 0 is due at once, tick 1 after 16,666 us, tick 60 after one second.
inline int64_t TicksDue(int64_t elapsed) {
  if (elapsed <= 0) return 0;
  const int64_t seconds = elapsed / kGridFrequency, within = elapsed % kGridFrequency;
  int64_t due = seconds * 60;
  for (int64_t k = 0; k < 60 && (k * kGridFrequency) / 60 < within; ++k) ++due;
  return due;
}

// A core pixel (0x00RRGGBB) as the canvas's bytes R, G, B, 255 read as a little-endian word.
inline uint32_t CanvasPixel(uint32_t p) {
  return 0xFF000000u | (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu);
}
