// Core room. Small numeric helpers shared by the scene, the raster and the font: clamping and the
// half-to-even rounding every pixel coordinate goes through. Pure functions, any thread.
#pragma once
#include <cstdint>

// lo if value < lo; otherwise hi if value > hi; otherwise value.
double ClampF(double value, double lo, double hi);

// Nearest integer, halves to even. Arguments are taken in extended precision so that callers can
// hand in their intermediate products unrounded. Magnitudes beyond 2^62 saturate and NaN gives 0,
// so that no conversion can overflow.
int64_t Round(long double value);
