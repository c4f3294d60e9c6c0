// Core room. Clamping and half-to-even rounding; pure functions, any thread.
#include "core/mathutil.h"

#include <cmath>

double ClampF(double value, double lo, double hi) {
  if (value < lo) return lo;
  if (value > hi) return hi;
  return value;
}

int64_t Round(long double value) {
  constexpr long double kLimit = 4611686018427387904.0L;  // 2^62
  if (std::isnan(value)) return 0;
  if (value >= kLimit) return static_cast<int64_t>(kLimit);
  if (value <= -kLimit) return -static_cast<int64_t>(kLimit);
  // the default rounding mode rounds to nearest with ties to even; llrint converts in one
  // instruction where nearbyint would save and restore the floating-point state on every call
  return static_cast<int64_t>(std::llrint(value));
}
