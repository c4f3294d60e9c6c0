// Tests of the stroke font: single glyphs at the scroller's scales, the special characters and
// bytes outside the font.
#include <gtest/gtest.h>

#include "canvas.h"
#include "core/polychar.h"

namespace {
constexpr uint32_t kInk = 0xFFFFFF;

PixelSet Column(int x, int y1, int y2) {
  PixelSet out;
  for (int y = y1; y <= y2; ++y) out.insert({x, y});
  return out;
}
PixelSet Row(int y, int x1, int x2) {
  PixelSet out;
  for (int x = x1; x <= x2; ++x) out.insert({x, y});
  return out;
}
PixelSet Join(PixelSet a, const PixelSet& b) {
  a.insert(b.begin(), b.end());
  return a;
}

struct GlyphCase {
  const char* name;
  uint8_t ch;
  PixelSet expected;  // drawn at (0, 30) with xscale 15, yscale 40
};

class Glyphs : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(Glyphs, DrawsExactlyTheseStrokes) {
  Canvas canvas(64, 80);
  DrawChar(0, 30, GetParam().ch, 15.0, 40.0, kInk, canvas.buf());
  EXPECT_EQ(canvas.PixelsOf(kInk), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Scroller, Glyphs,
    ::testing::Values(
        GlyphCase{"I", 'I', Column(15, 10, 50)}, GlyphCase{"dot", '.', {{15, 50}}},
        GlyphCase{"dash", '-', Row(30, 0, 15)},
        // T's grid is half as wide: grid x 1 rounds 7.5 to 8, so the stem stands mid-bar
        GlyphCase{"T", 'T', Join(Column(8, 10, 50), Row(10, 0, 15))},
        // '+' is a quarter-size cross moved down into the lower half of the cell
        GlyphCase{"plus", '+', Join(Row(40, 0, 8), Column(4, 30, 50))},
        // 'e' is half height and moved down: its top bar is the middle line
        GlyphCase{"e", 'e',
                  Join(Join(Join(Column(0, 30, 50), Column(15, 30, 40)), Row(30, 0, 15)),
                       Join(Row(40, 0, 15), Row(50, 0, 15)))},
        GlyphCase{"H", 'H', Join(Join(Column(0, 10, 50), Column(15, 10, 50)), Row(30, 0, 15))},
        GlyphCase{"space", ' ', {}}, GlyphCase{"hash", '#', {}},
        GlyphCase{"outside_font", 0x80, {}}, GlyphCase{"nul", 0x00, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Glyphs, EveryCharacterOfTheFontDrawsAndStaysInItsCell) {
  std::string chars;
  for (char c = 'A'; c <= 'Z'; ++c) chars += c;
  for (char c = 'a'; c <= 'z'; ++c) chars += c;
  for (char c = '0'; c <= '9'; ++c) chars += c;
  for (uint8_t c : SpecialChars) chars += static_cast<char>(c);
  ASSERT_EQ(chars.size(), 78u);
  for (char c : chars) {
    Canvas canvas(64, 100);
    DrawChar(20, 30, static_cast<uint8_t>(c), 15.0, 40.0, kInk, canvas.buf());
    const PixelSet pixels = canvas.PixelsOf(kInk);
    EXPECT_FALSE(pixels.empty()) << c;
    for (auto [x, y] : pixels) {
      EXPECT_TRUE(x >= 20 && x <= 50 && y >= 10 && y <= 70) << c << " at " << x << "," << y;
    }
  }
}

TEST(Glyphs, RingAndDotsSitAboveTheLowerCaseLetter) {
  auto draw = [](uint8_t ch) {
    Canvas canvas(64, 80);
    DrawChar(0, 30, ch, 15.0, 40.0, kInk, canvas.buf());
    return canvas.PixelsOf(kInk);
  };
  PixelSet a = draw('a');
  EXPECT_EQ(draw(0xE5), Join(a, {{15, 10}}));              // å: one dot above
  EXPECT_EQ(draw(0xE4), Join(a, Row(10, 0, 15)));          // ä: a bar above
  EXPECT_EQ(draw(0xF6), Join(draw('o'), Row(10, 0, 15)));  // ö
}

TEST(SpecialIndex, FindsTheFurtherCharacters) {
  EXPECT_EQ(SpecialIndex(0xC5), 0);
  EXPECT_EQ(SpecialIndex(0xF6), 5);
  EXPECT_EQ(SpecialIndex(','), 6);
  EXPECT_EQ(SpecialIndex('/'), 15);
  EXPECT_EQ(SpecialIndex('#'), 0xFF);
  EXPECT_EQ(SpecialIndex('A'), 0xFF);
  EXPECT_EQ(SpecialIndex(0), 0xFF);
}

// The scroller draws from strokes rounded once per byte: for every byte, at several scales and
// origins (inside, across the edges and where the end points wrap at 32 bits), they must give
// DrawChar's pixels exactly.
TEST(Glyphs, PreparedStrokesDrawWhatDrawCharDraws) {
  const double scales[][2] = {{15.0, 40.0}, {1.0, 1.0}, {-7.5, 33.0}, {0.5, 3.0}, {2.5, 1e9}};
  const int32_t origins[][2] = {
      {20, 30}, {110, 88}, {-5, -3}, {INT32_MAX - 3, 10}, {INT32_MIN + 2, 40}};
  static TCharStrokeTable table;  // 20 KB: kept off the stack
  for (const auto& sc : scales) {
    PrepareCharStrokes(sc[0], sc[1], &table);
    for (int ch = 0; ch < 256; ++ch)
      for (const auto& o : origins) {
        Canvas direct(120, 90), prepared(120, 90);
        DrawChar(o[0], o[1], static_cast<uint8_t>(ch), sc[0], sc[1], kInk, direct.buf());
        DrawPreparedChar(o[0], o[1], static_cast<uint8_t>(ch), table, kInk, prepared.buf());
        ASSERT_EQ(prepared.PixelsOf(kInk), direct.PixelsOf(kInk))
            << "byte " << ch << ", scales " << sc[0] << " x " << sc[1] << ", at " << o[0] << ","
            << o[1];
        ASSERT_TRUE(prepared.GuardsIntact());
      }
  }
}

TEST(Glyphs, AnyByteAndAnyScaleStaysInsideTheSurface) {
  Canvas canvas(800, 600);
  const double scales[] = {-1e300, -40.0, -0.3, 0.0, 1e-300, 0.5, 15.0, 1e6, 1e300};
  for (int ch = 0; ch < 256; ++ch)
    for (double xs : scales)
      for (double ys : scales) {
        DrawChar(790, 595, static_cast<uint8_t>(ch), xs, ys, kInk, canvas.buf());
        DrawChar(0, 0, static_cast<uint8_t>(ch), xs, ys, kInk,
                 canvas.buf());  // 'e' and '+' move down first
      }
  EXPECT_TRUE(canvas.GuardsIntact());
}

}  // namespace
