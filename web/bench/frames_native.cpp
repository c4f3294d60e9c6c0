// The native half of the web edition's frame benchmark: draws frames 1..N of seed S through the
// core, as the page's module does, and prints the microseconds a frame took, once per round.
// Run by web/bench/bench.js, which times the same frames in WebAssembly in Chromium.
// Usage: frames_native FRAMES SEED ROUNDS
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/scene.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: frames_native FRAMES SEED ROUNDS\n");
    return 2;
  }
  const long frames = std::strtol(argv[1], nullptr, 10);
  const auto seed = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const long rounds = std::strtol(argv[3], nullptr, 10);
  for (long r = 0; r < rounds; ++r) {
    if (!StartScene(nullptr, true, seed)) return 1;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < frames; ++i) RenderFrame();
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    EndScene();
    std::printf("%.3f\n", took.count() / static_cast<double>(frames));
    std::fflush(stdout);
  }
  return 0;
}
