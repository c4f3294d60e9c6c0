// coreframes: the drawing core alone, with nothing of any system but the C and C++ libraries,
// for checking and timing the core where the whole program is not built (a new compiler or
// system). Two uses:
//   coreframes frame SEED N FILE     draws frames 1..N of seed S and writes frame N to FILE as
//                                    the program's raw video does (800 x 600, B, G, R, 0 bytes)
//   coreframes time FRAMES SEED ROUNDS
//                                    draws frames 1..FRAMES of seed S, ROUNDS times, and prints
//                                    the microseconds a frame took in each round
// Exit code 0, or 1 when the scene cannot start or the file cannot be written, 2 for a bad
// command line. Main thread only.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/scene.h"

namespace {
int Usage() {
  std::fprintf(stderr,
               "usage: coreframes frame SEED N FILE | coreframes time FRAMES SEED ROUNDS\n");
  return 2;
}

// Frame N of seed S into `path` as raw bytes.
int WriteFrame(uint32_t seed, long n, const char* path) {
  if (n < 1) return Usage();
  if (!StartScene(nullptr, true, seed)) return 1;
  for (long k = 1; k <= n; ++k) RenderFrame();
  TPixelDesc desc;
  if (!Scene.BackSurface->LockPixels(&desc)) return 1;
  std::vector<uint32_t> rows(800 * 600);
  for (uint32_t y = 0; y < 600; ++y)
    std::memcpy(
        &rows[y * 800],
        reinterpret_cast<const uint8_t*>(desc.Pixels) + static_cast<size_t>(y) * desc.PitchBytes,
        800 * 4);
  Scene.BackSurface->UnlockPixels();
  EndScene();
  std::FILE* out = std::fopen(path, "wb");
  if (!out) return 1;
  const bool ok = std::fwrite(rows.data(), 4, rows.size(), out) == rows.size();
  return std::fclose(out) == 0 && ok ? 0 : 1;
}

// Microseconds a frame, per round.
int Time(long frames, uint32_t seed, long rounds) {
  if (frames < 1 || rounds < 1) return Usage();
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
}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "frame") == 0)
    return WriteFrame(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                      std::strtol(argv[3], nullptr, 10), argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "time") == 0)
    return Time(std::strtol(argv[2], nullptr, 10),
                static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                std::strtol(argv[4], nullptr, 10));
  return Usage();
}
