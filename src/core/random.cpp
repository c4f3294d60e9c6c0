// Core room. Linear congruential generator with the run-time library's constants. See random.h.
#include "core/random.h"

#include <time.h>

#include "core/scene.h"

namespace {
uint32_t Advance() {
  Scene.RandSeed = Scene.RandSeed * 0x08088405u + 1u;
  return Scene.RandSeed;
}
}  // namespace

void Randomize() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  Scene.RandSeed =
      static_cast<uint32_t>(ts.tv_sec) * 1000u + static_cast<uint32_t>(ts.tv_nsec / 1000000);
}

double Random() { return static_cast<double>(Advance()) * (1.0 / 4294967296.0); }

int32_t Random(int32_t n) {
  uint64_t product = static_cast<uint64_t>(Advance()) * static_cast<uint32_t>(n);
  return static_cast<int32_t>(product >> 32);
}
