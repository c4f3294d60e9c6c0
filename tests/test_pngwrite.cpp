// Tests of WritePng: pictures of every colour count and awkward width written and read back
// through libpng must give back exactly the pixels written, in the smallest PNG form that holds
// them (palette images of 1, 2, 4 or 8 bits per pixel, or RGB beyond 256 colours).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pngread.h"
#include "services/pngwrite.h"

namespace fs = std::filesystem;

namespace {

// Bit depth and colour type from a PNG file's header (IHDR is always the first chunk).
struct THeader {
  int bitDepth = -1;
  int colourType = -1;  // 2: RGB, 3: palette
};

THeader ReadHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char bytes[26] = {};
  in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  THeader h;
  if (in) {
    h.bitDepth = bytes[24];
    h.colourType = bytes[25];
  }
  return h;
}

// Colour number i: distinct for every i below 2^24 (an odd multiplier), spread over all three
// channels so that a swapped channel or a wrong index shows.
uint32_t Colour(int i) { return (static_cast<uint32_t>(i) * 0x9E3779u + 0x123456u) & 0xFFFFFF; }

class PngRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pngwrite-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(PngRoundTrip, GivesBackThePixelsInTheSmallestForm) {
  struct Case {
    int32_t width, height;
    int colours;      // distinct colours in the picture
    int expectDepth;  // bits per pixel (per channel for RGB)
    int expectType;   // 3 palette, 2 RGB
  };
  const Case cases[] = {
      {800, 600, 10, 4, 3},  // a frame of the demo: black, white, eight balls
      {17, 5, 1, 1, 3},      // one colour: runs only
      {9, 4, 2, 1, 3},       // 1-bit, a width that leaves a part byte
      {7, 3, 3, 2, 3},      {5, 3, 4, 2, 3},     {13, 6, 5, 4, 3},    {1, 16, 16, 4, 3},
      {31, 9, 17, 8, 3},    {256, 2, 256, 8, 3}, {257, 1, 257, 8, 2},  // one too many for a palette
      {800, 8, 800, 8, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width) + " height " + std::to_string(c.height) +
                 " colours " + std::to_string(c.colours));
    // Rows 3 pixels apart beyond the width, with junk there and in the unused top byte; long
    // runs broken by single pixels, so the run shortcuts and the per-pixel path both run.
    const int32_t pitch = c.width + 3;
    std::vector<uint32_t> buffer(static_cast<size_t>(pitch) * c.height, 0xDEADBEEF);
    std::vector<uint32_t> expected;
    int next = 0;  // every colour appears at least once: they are dealt out first
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        int i;
        if (next < c.colours)
          i = next++;
        else
          i = ((x / 11) * 7 + y * 3 + (x % 5 == 4 ? 1 : 0)) % c.colours;
        const uint32_t rgb = Colour(i);
        buffer[static_cast<size_t>(y) * pitch + x] = rgb | (static_cast<uint32_t>(x + y) << 24);
        expected.push_back(rgb);
      }
    }
    ASSERT_EQ(next, c.colours) << "the picture is too small for its colours";

    const std::string path = (dir_ / "picture.png").string();
    std::string error;
    ASSERT_TRUE(WritePng(path, buffer.data(), c.width, c.height, pitch, &error)) << error;
    const THeader h = ReadHeader(path);
    EXPECT_EQ(h.colourType, c.expectType);
    EXPECT_EQ(h.bitDepth, c.expectDepth);

    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(ReadPng(path, &pixels, &width, &height, &error)) << error;
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    ASSERT_EQ(pixels.size(), expected.size());
    size_t wrong = 0, first = expected.size();
    for (size_t k = 0; k < expected.size(); ++k) {
      if (pixels[k] != expected[k]) {
        ++wrong;
        if (first == expected.size()) first = k;
      }
    }
    EXPECT_EQ(wrong, 0u) << "first at pixel " << first;
  }
}

TEST_F(PngRoundTrip, FailuresLeaveNoFileAndSayWhy) {
  const uint32_t pixel = 0;
  std::string error;
  const std::string path = (dir_ / "bad.png").string();
  EXPECT_FALSE(WritePng(path, &pixel, 0, 1, 1, &error));
  EXPECT_NE(error.find("bad image size"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(WritePng((dir_ / "missing" / "x.png").string(), &pixel, 1, 1, 1, &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace
