// Tests of the present's arithmetic, with no display: where a picture lands in a window or on a
// screen (the largest fit and, for --integer-scale, the largest whole factor), and the CPU
// scaler the window's own image is filled by (every output pixel the source pixel under its
// centre, whole factors as exact blocks, nothing written outside the picture's area).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "system/placement.h"

namespace {

struct PlaceCase {
  const char* name;
  int32_t outW, outH;
  bool whole;
  TPlacement want;
};

std::ostream& operator<<(std::ostream& out, const PlaceCase& c) { return out << c.name; }

class Placement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Placement, PutsThe800By600PictureWhereItBelongs) {
  const PlaceCase& c = GetParam();
  const TPlacement at = PlacePicture(800, 600, c.outW, c.outH, c.whole);
  EXPECT_EQ(at.X, c.want.X);
  EXPECT_EQ(at.Y, c.want.Y);
  EXPECT_EQ(at.W, c.want.W);
  EXPECT_EQ(at.H, c.want.H);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::Values(
        // the largest 4:3 area, as before
        PlaceCase{"FitsExactly", 800, 600, false, {0, 0, 800, 600}},
        PlaceCase{"WideScreenFit", 1920, 1080, false, {240, 0, 1440, 1080}},
        PlaceCase{"FourKFit", 3840, 2160, false, {480, 0, 2880, 2160}},
        PlaceCase{"TallWindowFit", 800, 700, false, {0, 50, 800, 600}},
        PlaceCase{"OddSpareGoesRight", 1001, 600, false, {100, 0, 800, 600}},
        // the largest whole factor
        PlaceCase{"FourKWhole", 3840, 2160, true, {720, 180, 2400, 1800}},
        PlaceCase{"WideScreenWhole", 1920, 1080, true, {560, 240, 800, 600}},
        PlaceCase{"TwoTimesExactlyWhole", 1600, 1200, true, {0, 0, 1600, 1200}},
        PlaceCase{"JustUnderThreeWhole", 2399, 1800, true, {399, 300, 1600, 1200}},
        // smaller than the picture: no whole factor, so the largest fit
        PlaceCase{"SmallWindowWhole", 700, 500, true, {17, 0, 666, 500}}),
    [](const auto& info) { return std::string(info.param.name); });

// A source picture whose every pixel differs: its position, so a wrong pick shows.
std::vector<uint32_t> Numbered(int32_t w, int32_t h) {
  std::vector<uint32_t> src(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint32_t>(i) * 2654435761u;
  return src;
}

struct ScaleCase {
  const char* name;
  int32_t w, h, outW, outH;
};

std::ostream& operator<<(std::ostream& out, const ScaleCase& c) { return out << c.name; }

class Scaling : public ::testing::TestWithParam<ScaleCase> {};

// The output goes into a larger buffer (wider rows, guard rows and columns around it) that is
// filled with a marker first, so the pitch is honoured and nothing outside is written.
TEST_P(Scaling, EveryOutputPixelIsTheSourcePixelUnderItsCentre) {
  const ScaleCase& c = GetParam();
  const std::vector<uint32_t> src = Numbered(c.w, c.h);
  constexpr uint32_t kMarker = 0xDEADBEEF;
  const int32_t guard = 3, pitchPixels = c.outW + 2 * guard + 5;
  std::vector<uint32_t> dst(static_cast<size_t>(pitchPixels) * (c.outH + 2 * guard), kMarker);
  TScaler scaler;
  for (int pass = 0; pass < 2; ++pass) {  // the second pass reuses the prepared maps
    scaler.Scale(src.data(), c.w * 4, c.w, c.h, dst.data() + guard * pitchPixels + guard,
                 pitchPixels * 4, c.outW, c.outH);
  }
  long wrong = 0, outside = 0;
  for (int32_t y = 0; y < c.outH + 2 * guard; ++y) {
    for (int32_t x = 0; x < pitchPixels; ++x) {
      const uint32_t got = dst[static_cast<size_t>(y) * pitchPixels + x];
      const int32_t ox = x - guard, oy = y - guard;
      if (ox < 0 || oy < 0 || ox >= c.outW || oy >= c.outH) {
        outside += got != kMarker;
        continue;
      }
      // the source pixel whose area holds the output pixel's centre
      const double cx = (ox + 0.5) * c.w / c.outW, cy = (oy + 0.5) * c.h / c.outH;
      const uint32_t want = src[static_cast<size_t>(cy) * c.w + static_cast<size_t>(cx)];
      wrong += got != want;
    }
  }
  EXPECT_EQ(wrong, 0) << "output pixels that are not the source pixel under their centre";
  EXPECT_EQ(outside, 0) << "pixels written outside the output area";
}

TEST(Scaling, AWholeFactorMakesExactBlocks) {
  const std::vector<uint32_t> src = Numbered(40, 30);
  for (int32_t n : {1, 2, 3, 5}) {
    std::vector<uint32_t> dst(static_cast<size_t>(40 * n) * 30 * n, 0);
    TScaler scaler;
    scaler.Scale(src.data(), 40 * 4, 40, 30, dst.data(), 40 * n * 4, 40 * n, 30 * n);
    long mixed = 0;
    for (int32_t y = 0; y < 30 * n; ++y)
      for (int32_t x = 0; x < 40 * n; ++x)
        mixed += dst[static_cast<size_t>(y) * 40 * n + x] != src[(y / n) * 40 + x / n];
    EXPECT_EQ(mixed, 0) << "factor " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Scaling,
                         ::testing::Values(ScaleCase{"Same", 80, 60, 80, 60},
                                           ScaleCase{"Twice", 80, 60, 160, 120},
                                           ScaleCase{"Thrice", 80, 60, 240, 180},
                                           ScaleCase{"OnePointEight", 80, 60, 144, 108},
                                           ScaleCase{"ThreePointSix", 80, 60, 288, 216},
                                           ScaleCase{"Shrunk", 80, 60, 53, 40},
                                           ScaleCase{"UnevenAxes", 80, 60, 161, 97}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
