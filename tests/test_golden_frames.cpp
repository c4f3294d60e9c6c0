// Regression test of every offline frame: renders the first 3000 frames for four seeds and
// compares a running hash of the pixels, checked every 100 frames, with the values recorded in
// tests/data/frame-hashes.txt. Any pixel that moves fails it. TINDROVA_RECORD_FRAME_HASHES=PATH
// writes the table instead (only after a change that is meant to move pixels, its frames looked
// at first).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/scene.h"

namespace {

constexpr int kFrames = 3000;
constexpr int kEvery = 100;
constexpr uint32_t kSeeds[] = {1, 2, 3, 99};

// 64-bit running hash over the frame's 800 x 600 pixels (row by row, padding left out).
uint64_t HashFrame(uint64_t h, const uint32_t* pixels, int32_t pitchPixels) {
  for (int32_t y = 0; y < 600; ++y) {
    const uint32_t* row = pixels + static_cast<size_t>(y) * pitchPixels;
    for (int32_t x = 0; x < 800; ++x) {
      h ^= row[x];
      h *= 0x100000001B3ull;
      h ^= h >> 29;
    }
  }
  return h;
}

// "seed frame hash" lines, one every kEvery frames.
std::vector<std::string> Checkpoints(uint32_t seed) {
  std::vector<std::string> lines;
  EXPECT_TRUE(StartScene(nullptr, true, seed));
  uint64_t h = 0xCBF29CE484222325ull;
  for (int k = 1; k <= kFrames; ++k) {
    RenderFrame();
    TPixelDesc desc;
    if (!Scene.BackSurface->LockPixels(&desc) || !desc.Pixels) {
      ADD_FAILURE() << "cannot lock the back surface after frame " << k;
      break;
    }
    h = HashFrame(h, static_cast<const uint32_t*>(desc.Pixels), desc.PitchBytes / 4);
    Scene.BackSurface->UnlockPixels();
    if (k % kEvery == 0) {
      char line[64];
      std::snprintf(line, sizeof line, "%" PRIu32 " %d %016" PRIx64, seed, k, h);
      lines.push_back(line);
    }
  }
  EndScene();
  return lines;
}

TEST(GoldenFrames, EveryFrameOfFourSeedsMatchesTheRecordedOutput) {
  std::vector<std::string> got;
  for (uint32_t seed : kSeeds)
    for (const std::string& line : Checkpoints(seed)) got.push_back(line);
  ASSERT_EQ(got.size(), std::size(kSeeds) * (kFrames / kEvery));

  if (const char* record = std::getenv("TINDROVA_RECORD_FRAME_HASHES")) {
    std::ofstream out(record);
    for (const std::string& line : got) out << line << "\n";
    GTEST_SKIP() << "recorded " << got.size() << " checkpoints in " << record;
  }
  std::ifstream in(std::string(TEST_DATA_DIR) + "/frame-hashes.txt");
  ASSERT_TRUE(in) << "tests/data/frame-hashes.txt is missing";
  std::vector<std::string> want;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) want.push_back(line);
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << "first frame range that differs (seed, frame, hash)";
}

}  // namespace
