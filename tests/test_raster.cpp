// Tests of the raster primitives: exact pixel lists of spans, segments and discs, and the rule
// that no read or write leaves the locked surface, whatever the coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "canvas.h"
#include "core/fill.h"
#include "core/raster.h"
#include "core/scene.h"

namespace {
constexpr uint32_t kInk = 0x123456;

// The midpoint walk written the plain way, on an unbounded plane: the reference the raster's
// pointer walks are checked against.
PixelSet ReferenceLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  PixelSet out;
  auto plot = [&](int64_t x, int64_t y) { out.insert({static_cast<int>(x), static_cast<int>(y)}); };
  if (y1 == y2) {
    for (int64_t x = std::min(x1, x2); x <= std::max(x1, x2); ++x) plot(x, y1);
    return out;
  }
  if (x1 == x2) {
    for (int64_t y = std::min(y1, y2); y <= std::max(y1, y2); ++y) plot(x1, y);
    return out;
  }
  const bool steep = ((std::llabs(y1 - y2) << 16) / std::llabs(x1 - x2)) > 0x10000;
  if (steep) {
    std::swap(x1, y1);
    std::swap(x2, y2);
  }
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int64_t dx = x2 - x1, d2 = 2 * (y2 - y1);
  int64_t x = x1, y = y1, err = 0;
  auto put = [&] { steep ? plot(y, x) : plot(x, y); };
  put();
  while (x != x2) {
    ++x;
    err += d2 > 0 ? d2 : -d2;
    if (err > dx) {
      y += d2 > 0 ? 1 : -1;
      err -= 2 * dx;
    }
    put();
  }
  return out;
}

// What of `pixels` the canvas can hold: rows 0..height-1, index y * pitch + x inside the rows;
// returned at the place the index lands.
PixelSet Addressed(const PixelSet& pixels, int64_t pitch, int64_t height) {
  PixelSet out;
  for (auto [x, y] : pixels) {
    if (y < 0 || y >= height) continue;
    const int64_t index = y * pitch + x;
    if (index >= 0 && index < pitch * height)
      out.insert({static_cast<int>(index % pitch), static_cast<int>(index / pitch)});
  }
  return out;
}

struct LineCase {
  const char* name;
  int x1, y1, x2, y2;
  PixelSet expected;
};

class LinePixels : public ::testing::TestWithParam<LineCase> {};

TEST_P(LinePixels, WritesExactlyTheListedPixels) {
  const LineCase& c = GetParam();
  Canvas canvas(64, 32);
  Line(c.x1, c.y1, c.x2, c.y2, canvas.buf(), kInk);
  EXPECT_EQ(canvas.PixelsOf(kInk), c.expected);
  EXPECT_EQ(ReferenceLine(c.x1, c.y1, c.x2, c.y2), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Segments, LinePixels,
    ::testing::Values(
        LineCase{"flat", 0, 0, 10, 3,
        {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 2}, {8, 2}, {9, 3}, {10, 3}}},
        LineCase{"flat_reversed", 10, 3, 0, 0,
        {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 2}, {8, 2}, {9, 3}, {10, 3}}},
        LineCase{"rising", 0, 3, 10, 0,
        {{0, 3}, {1, 3}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 1}, {7, 1}, {8, 1}, {9, 0}, {10, 0}}},
        LineCase{"steep", 0, 0, 3, 10,
        {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 6}, {2, 7}, {2, 8}, {3, 9}, {3, 10}}},
        LineCase{"steep_leaning_left", 3, 0, 0, 10,
        {{3, 0}, {3, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {1, 6}, {1, 7}, {1, 8}, {0, 9}, {0, 10}}},
        LineCase{"diagonal", 0, 0, 10, 10,
        {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}}},
        LineCase{"zero_length", 5, 7, 5, 7, {{5, 7}}},
        LineCase{"level_reversed", 9, 4, 3, 4,
        {{3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}, {8, 4}, {9, 4}}},
        LineCase{"upright_reversed", 2, 9, 2, 6, {{2, 6}, {2, 7}, {2, 8}, {2, 9}}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Spans, EndPointOrderDoesNotMatter) {
  Canvas a(32, 16), b(32, 16);
  HLine(3, 5, 9, a.buf(), kInk);
  HLine(9, 5, 3, b.buf(), kInk);
  EXPECT_EQ(a.PixelsOf(kInk), b.PixelsOf(kInk));
  EXPECT_EQ(a.CountOf(kInk), 7u);
  VLine(4, 2, 11, a.buf(), 0xABCDEF);
  VLine(4, 11, 2, b.buf(), 0xABCDEF);
  EXPECT_EQ(a.PixelsOf(0xABCDEF), b.PixelsOf(0xABCDEF));
  EXPECT_EQ(a.CountOf(0xABCDEF), 10u);
}

TEST(Segments, DirectFlatAndSteepCallsMatchTheReference) {
  // LineFlat and LineSteep are also called directly; with equal end points along their major
  // axis they write the one pixel (and return) instead of walking forever.
  Canvas canvas(32, 32);
  LineFlat(5, 5, 5, 9, canvas.buf(), kInk);
  LineSteep(7, 3, 12, 3, canvas.buf(), kInk);
  EXPECT_EQ(canvas.PixelsOf(kInk), (PixelSet{{5, 5}, {7, 3}}));
}

TEST(Segments, RandomSegmentsMatchTheReferenceInsideAndAcrossTheEdges) {
  std::mt19937 rng(1234);
  for (int pitch : {40, 48}) {
    for (int n = 0; n < 3000; ++n) {
      const int span = n < 1500 ? 40 : 400;  // first inside or near the surface, then far across it
      std::uniform_int_distribution<int> coord(-span, span + 40);
      const int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
      Canvas canvas(40, 30, pitch);
      Line(x1, y1, x2, y2, canvas.buf(), kInk);
      ASSERT_EQ(canvas.PixelsOf(kInk), Addressed(ReferenceLine(x1, y1, x2, y2), pitch, 30))
          << "segment (" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ") pitch " << pitch;
      ASSERT_TRUE(canvas.GuardsIntact());
    }
  }
}

TEST(Segments, VeryLongSegmentsDrawOnlyWhatCrossesTheSurfaceAndFinishQuickly) {
  struct {
    int x1, y1, x2, y2;
  } cases[] = {
      {-300000, 5, 300000, 25}, {5, -300000, 35, 300000}, {-300000, -300000, 300000, 300000}};
  for (auto c : cases) {
    Canvas canvas(40, 30);
    Line(c.x1, c.y1, c.x2, c.y2, canvas.buf(), kInk);
    EXPECT_EQ(canvas.PixelsOf(kInk), Addressed(ReferenceLine(c.x1, c.y1, c.x2, c.y2), 40, 30));
  }
  // end points at the far ends of the 32-bit range: no pixel can be reached, and nothing hangs
  Canvas canvas(40, 30);
  Line(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, canvas.buf(), kInk);
  Line(INT32_MIN, 10, INT32_MAX, 12, canvas.buf(), kInk);
  LineFlat(INT32_MIN, 0, INT32_MAX, INT32_MAX, canvas.buf(), kInk);
  LineSteep(0, INT32_MIN, INT32_MAX, INT32_MAX, canvas.buf(), kInk);
  EXPECT_TRUE(canvas.GuardsIntact());
}

// Half-widths of the disc rows for i = 0 .. r, read back from the canvas.
std::vector<int> HalfWidths(Canvas& canvas, int cx, int cy, int r) {
  std::vector<int> out;
  for (int i = 0; i <= r; ++i) {
    int below = 0, above = 0;
    for (int x = 0; x < 200; ++x) {
      below += canvas.at(x, cy + i) == kInk;
      above += canvas.at(x, cy - i) == kInk;
    }
    EXPECT_EQ(below, above) << "row pair " << i;
    EXPECT_EQ(below % 2, 1) << "row " << i;
    if (below) {
      EXPECT_EQ(canvas.at(cx - below / 2, cy + i), kInk) << "row " << i << " is centred";
    }
    out.push_back(below / 2);
  }
  return out;
}

TEST(Discs, HalfWidthsPerRow) {
  Canvas canvas(200, 100);
  FillCircle(100, 50, 20, canvas.buf(), kInk);
  EXPECT_EQ(HalfWidths(canvas, 100, 50, 20),
            (std::vector<int>{20, 20, 20, 20, 20, 19, 19, 19, 18, 18, 17,
                              17, 16, 15, 14, 13, 12, 11, 9,  6,  0}));
  EXPECT_EQ(canvas.at(100, 29), 0u);
  EXPECT_EQ(canvas.at(100, 71), 0u);

  Canvas small(200, 100);
  FillCircle(100, 50, 2, small.buf(), kInk);
  EXPECT_EQ(HalfWidths(small, 100, 50, 2), (std::vector<int>{2, 2, 0}));
  EXPECT_EQ(small.CountOf(kInk), 17u);

  Canvas dot(200, 100);
  FillCircle(7, 8, 0, dot.buf(), kInk);
  EXPECT_EQ(dot.PixelsOf(kInk), (PixelSet{{7, 8}}));
  FillCircle(30, 30, -1, dot.buf(), 0x777777);
  EXPECT_EQ(dot.CountOf(0x777777), 0u);
}

// A disc as the formula gives it (half-widths rounded half to even), on an unbounded plane.
PixelSet ReferenceDisc(int64_t cx, int64_t cy, int64_t r) {
  PixelSet out;
  for (int64_t i = 0; i <= r; ++i) {
    const auto h =
        static_cast<int64_t>(std::nearbyint(std::sqrt(static_cast<long double>(r * r - i * i))));
    for (int64_t x = cx - h; x <= cx + h; ++x) {
      out.insert({static_cast<int>(x), static_cast<int>(cy + i)});
      out.insert({static_cast<int>(x), static_cast<int>(cy - i)});
    }
  }
  return out;
}

TEST(Discs, TabledHalfWidthsAreTheFormulas) {
  for (int32_t r = 0; r <= kDiscTableRadius; ++r) {
    const int32_t* widths = DiscHalfWidths(r);
    ASSERT_NE(widths, nullptr) << r;
    for (int32_t i = 0; i <= r; ++i) ASSERT_EQ(widths[i], DiscHalfWidth(r, i)) << r << "," << i;
  }
  EXPECT_EQ(DiscHalfWidths(-1), nullptr);
  EXPECT_EQ(DiscHalfWidths(kDiscTableRadius + 1), nullptr);
}

// Discs wholly inside the surface take the plain runs, the others the clipped spans: both must
// give the formula's pixels where the row table puts them, for radii in and past the table.
TEST(Discs, InsideAndAcrossEveryEdgeMatchTheFormula) {
  const int kPitch = 208, kHeight = 150;
  const int32_t radii[] = {0, 1, 2, 7, 20, 64, 65, 90};
  const int32_t centres[][2] = {{100, 75},  {0, 75},    {-5, 75},   {199, 75},
                                {207, 75},  {212, 75},  {100, 0},   {100, 10},
                                {100, 149}, {100, 140}, {-30, -30}, {250, 170}};
  for (int32_t r : radii)
    for (const auto& c : centres) {
      Canvas canvas(200, kHeight, kPitch);
      FillCircle(c[0], c[1], r, canvas.buf(), kInk);
      ASSERT_EQ(canvas.PixelsOf(kInk), Addressed(ReferenceDisc(c[0], c[1], r), kPitch, kHeight))
          << "r " << r << " at " << c[0] << "," << c[1];
      ASSERT_TRUE(canvas.GuardsIntact());
    }
}

TEST(Addressing, PixelsPastTheEdgesFollowTheRowTableAndStayInsideTheSurface) {
  Canvas canvas(800, 600, 808);  // rows wider than the buffer, as some surfaces have
  uint32_t* buf = canvas.buf();
  PutPixel(-3, 10, buf, 1);          // lands at the end of row 9's pitch
  PutPixel(805, 10, buf, 2);         // in the part of row 10 past the width
  PutPixel(810, 10, buf, 3);         // wraps into row 11
  PutPixel(-1, 0, buf, 4);           // before the surface: dropped
  PutPixel(808 * 600, 599, buf, 5);  // past the surface: dropped
  PutPixel(5, 600, buf, 6);          // row past the buffer: dropped
  PutPixel(-10, 600, buf, 7);  // index inside the memory, but the row is past the buffer: dropped
  PutPixel(5, -1, buf, 8);
  EXPECT_EQ(canvas.at(805, 9), 1u);
  EXPECT_EQ(canvas.at(805, 10), 2u);
  EXPECT_EQ(canvas.at(2, 11), 3u);
  for (uint32_t c : {4u, 5u, 6u, 7u, 8u}) EXPECT_EQ(canvas.CountOf(c), 0u) << c;
  EXPECT_EQ(GetPixel(805, 9, buf), 1u);
  EXPECT_EQ(GetPixel(-1, 0, buf), 0u);
  canvas.Fill(0xFFFFFF);
  for (auto [x, y] :
       {std::pair{5, 600}, {5, -1}, {-1, 0}, {808 * 600, 599}, {INT32_MAX, 0}, {INT32_MIN, 599}})
    EXPECT_EQ(GetPixel(x, y, buf), 0u) << x << "," << y << " reads black";
  EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(Addressing, EveryPrimitiveAtAndPastEveryEdgeStaysInside) {
  Canvas canvas(800, 600);
  uint32_t* buf = canvas.buf();
  const int xs[] = {INT32_MIN, -100000, -801, -21, -1, 0, 399, 799, 800, 820, 100000, INT32_MAX};
  const int ys[] = {INT32_MIN, -100000, -601, -21, -1, 0, 299, 599, 600, 620, 100000, INT32_MAX};
  for (int x : xs)
    for (int y : ys) {
      PutPixel(x, y, buf, kInk);
      HLine(x, y, x / 2 + 3, buf, kInk);
      VLine(x, y, y / 3 - 7, buf, kInk);
      Line(x, y, 400 - x / 4, 300 - y / 5, buf, kInk);
      FillCircle(x, y, 20, buf, kInk);
      FillCircle(x, y, 255, buf, kInk);
    }
  EXPECT_TRUE(canvas.GuardsIntact());
  // a span across the whole row and beyond fills exactly that row's memory
  Canvas row(800, 600);
  HLine(INT32_MIN, 0, INT32_MAX, row.buf(), kInk);
  EXPECT_EQ(row.CountOf(kInk), 800u * 600u) << "row 0 addressing runs through all rows";
  EXPECT_TRUE(row.GuardsIntact());
}

TEST(RowTable, FilledFromThePitchInBytes) {
  FillRowTable(3200);
  for (int k = 0; k <= 1200; ++k) ASSERT_EQ(Scene.RowTable[k], k * 800) << k;
  FillRowTable(3203);  // the pitch is taken in whole pixels
  EXPECT_EQ(Scene.RowTable[1], 800);
}

// The run fill, both ways it stores (the C library's wide fill, the vector stores): every
// length to past a few vector steps from every 4-byte alignment, exactly the run written and the
// words either side untouched, for a value of four equal bytes and for one of four different.
TEST(RunFill, WritesExactlyTheRunFromEveryAlignment) {
  for (auto fill : {&FillWords, &FillWordsByVectors}) {
    for (uint32_t value : {0u, 0xFFFFFFu, 0x12345678u}) {
      for (size_t offset = 0; offset < 4; ++offset) {
        for (size_t n = 0; n <= 70; ++n) {
          alignas(16) uint32_t words[80];
          for (uint32_t& w : words) w = 0xA5A5A5A5u;
          fill(words + 1 + offset, value, n);
          for (size_t k = 0; k < 80; ++k) {
            const bool inside = k >= 1 + offset && k < 1 + offset + n;
            ASSERT_EQ(words[k], inside ? value : 0xA5A5A5A5u)
                << "word " << k << ", offset " << offset << ", n " << n;
          }
        }
      }
    }
  }
}

}  // namespace
