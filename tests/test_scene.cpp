// Tests of the scene: the field, a whole frame on a real back surface, the balls' collision,
// bounce, shrink, respawn and gravity, the random generator and the scroller.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "canvas.h"
#include "core/mathutil.h"
#include "core/random.h"
#include "core/polychar.h"
#include "core/raster.h"
#include "core/scene.h"

namespace {
constexpr uint32_t kWhite = 0xFFFFFF;

TEST(Field, WhiteWhereTheValleyAndTheFrameAre) {
  Canvas canvas;
  DrawField(canvas.buf());
  EXPECT_EQ(canvas.at(0, 149), kWhite);
  EXPECT_EQ(canvas.at(799, 149), kWhite);
  EXPECT_EQ(canvas.at(1, 149), 0u);
  EXPECT_EQ(canvas.at(798, 149), 0u);
  for (int x = 0; x < 800; ++x) ASSERT_EQ(canvas.at(x, 548), kWhite) << x;
  EXPECT_EQ(canvas.at(399, 547), 0u);
  EXPECT_EQ(canvas.at(400, 547), 0u);
  EXPECT_EQ(canvas.at(398, 547), kWhite);
  EXPECT_EQ(canvas.at(401, 547), kWhite);
  for (int x = 1; x <= 798; ++x) ASSERT_EQ(canvas.at(x, 1), 0u) << x;
  for (int y = 0; y < 600; ++y) {
    ASSERT_EQ(canvas.at(0, y), kWhite) << y;
    ASSERT_EQ(canvas.at(799, y), kWhite) << y;
  }
  for (int y = 549; y < 600; ++y)
    for (int x = 0; x < 800; ++x) ASSERT_EQ(canvas.at(x, y), kWhite) << x << "," << y;
  // at row 149 + i the open columns are i + 1 .. 798 - i
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(canvas.at(i, 149 + i), kWhite);
    ASSERT_EQ(canvas.at(799 - i, 149 + i), kWhite);
    if (i + 1 <= 798 - i) {
      ASSERT_EQ(canvas.at(i + 1, 149 + i), 0u);
      ASSERT_EQ(canvas.at(798 - i, 149 + i), 0u);
    }
  }
}

// The frame's first step writes the black and the field in one pass; whatever the surface's
// shape (rows wider than the field, more rows than it, or too small for one pass), it must leave
// every pixel as a black fill followed by DrawField does, and touch nothing outside the surface.
TEST(Field, OnePassLeavesWhatAClearAndTheSpansLeave) {
  struct Shape {
    int32_t width, height, pitch;
  };
  const Shape shapes[] = {{800, 600, 800}, {800, 600, 816}, {800, 650, 800},  {801, 603, 803},
                          {400, 600, 400}, {800, 500, 800}, {1200, 900, 1200}};
  for (const Shape& sh : shapes) {
    Canvas onePass(sh.width, sh.height, sh.pitch);
    onePass.Fill(0x5A5A5A);  // what the previous frame left
    onePass.buf()[0] = 0x123456;
    ClearAndDrawField(onePass.buf(), sh.pitch * 4, static_cast<uint32_t>(sh.height));
    Canvas spans(sh.width, sh.height, sh.pitch);  // starts black
    DrawField(spans.buf());
    for (int32_t y = 0; y < sh.height; ++y)
      for (int32_t x = 0; x < sh.pitch; ++x)
        ASSERT_EQ(onePass.at(x, y), spans.at(x, y))
            << "(" << x << ", " << y << ") of a " << sh.width << " x " << sh.height
            << " surface, pitch " << sh.pitch;
    EXPECT_TRUE(onePass.GuardsIntact());
  }
}

// A real off-screen back surface, as start-up makes it, with the scene's globals reset.
class Frames : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartScene(nullptr, true, 99)); }
  void TearDown() override {
    EndScene();
    FailNextLocks = 0;
    Scene.ScrollText = saved_text_;
  }
  // The back surface's pixel (x, y).
  uint32_t Pixel(int x, int y) {
    TPixelDesc desc;
    if (!Scene.BackSurface->LockPixels(&desc)) {
      ADD_FAILURE() << "cannot lock the back surface";
      return 0xDEAD;
    }
    const uint32_t value = static_cast<uint32_t*>(desc.Pixels)[y * (desc.PitchBytes / 4) + x];
    Scene.BackSurface->UnlockPixels();
    return value;
  }
  std::string saved_text_ = Scene.ScrollText;
};

TEST_F(Frames, FirstFrameBuildsTheRowTableAndShowsFieldAndYellowBalls) {
  RenderFrame();
  EXPECT_EQ(Scene.FrameCount, 2);
  EXPECT_FALSE(Scene.NeedRowTable);
  const int32_t perRow = Scene.SurfaceDesc.PitchBytes / 4;
  for (int k = 0; k <= 1200; ++k) ASSERT_EQ(Scene.RowTable[k], k * perRow) << k;
  EXPECT_EQ(Pixel(0, 149), kWhite);
  EXPECT_EQ(Pixel(400, 547), 0u);
  for (int k = 0; k < kBallCount; ++k) {
    const int cx = 400 + kBallSpacing * k;
    EXPECT_EQ(Pixel(cx, 100), 0xFFFF00u) << k;
    EXPECT_EQ(Pixel(cx + kBallRadius, 100), 0xFFFF00u) << k;
    EXPECT_EQ(Pixel(cx, 100 - kBallRadius - 1), 0u) << "the ball's top row is 100 - kBallRadius";
    EXPECT_EQ(Pixel(cx, 100 - kBallRadius), 0xFFFF00u) << k;
  }
  EXPECT_EQ(Pixel(400 - kBallRadius - 1, 100), 0u);
}

TEST_F(Frames, NothingMovesUntilGravityAtFrameTen) {
  for (int frame = 1; frame <= 9; ++frame) RenderFrame();
  for (const TBall& b : Scene.Balls) {
    EXPECT_EQ(b.Y, 100.0);
    EXPECT_EQ(b.VY, 0.0);
  }
  RenderFrame();  // frame 10: gravity after the move
  for (const TBall& b : Scene.Balls) {
    EXPECT_EQ(b.Y, 100.0);
    EXPECT_EQ(b.VY, 1.0000000001);
  }
  RenderFrame();  // frame 11 moves
  EXPECT_EQ(Scene.Balls[0].Y, 101.0000000001);
}

TEST_F(Frames, AFrameWhoseSurfaceCannotBeLockedIsSkipped) {
  RenderFrame();
  const TBall before = Scene.Balls[3];
  FailNextLocks = 1;
  RenderFrame();
  EXPECT_EQ(Scene.FrameCount, 2) << "the skipped frame is not counted";
  EXPECT_EQ(Pixel(0, 149), 0u) << "cleared, then nothing drawn";
  EXPECT_EQ(Scene.Balls[3].X, before.X);
  RenderFrame();
  EXPECT_EQ(Scene.FrameCount, 3);
  EXPECT_EQ(Pixel(0, 149), kWhite);
}

TEST_F(Frames, CountingGoesOnPastTheThirtyTwoBitLimit) {
  // start just below 2^31 - 1 on a multiple of ten: gravity keeps its rhythm across the limit
  Scene.FrameCount = 2147483640;
  for (int n = 0; n < 30; ++n) {
    const int64_t frame = Scene.FrameCount;
    const double vy = Scene.Balls[0].VY;
    RenderFrame();
    ASSERT_EQ(Scene.FrameCount, frame + 1);
    ASSERT_EQ(Scene.Balls[0].Radius, kBallRadius) << "still falling freely";
    if (frame % 10 == 0)
      EXPECT_EQ(Scene.Balls[0].VY, static_cast<double>(vy + 1.0000000001L)) << frame;
    else
      EXPECT_EQ(Scene.Balls[0].VY, vy) << frame;
  }
  EXPECT_GT(Scene.FrameCount, int64_t{2147483647});
  // the scroller's cells still follow the frame number: q = FrameCount div 5 keeps counting
  EXPECT_EQ(Pixel(0, 149), kWhite);
}

// Pixels of the back surface, row after row, rows 800 apart.
std::vector<uint32_t> BackPixels() {
  std::vector<uint32_t> out;
  TPixelDesc desc;
  if (!Scene.BackSurface || !Scene.BackSurface->LockPixels(&desc)) return out;
  for (uint32_t y = 0; y < desc.Height; ++y) {
    const uint32_t* row = desc.Pixels + y * static_cast<size_t>(desc.PitchBytes / 4);
    out.insert(out.end(), row, row + desc.Width);
  }
  Scene.BackSurface->UnlockPixels();
  return out;
}

// StartScene starts from the whole state afresh, whatever an earlier run or a test left in it
// (another text, another row table, a frame count, a generator, a locked pointer), and EndScene
// leaves the state as the program starts with it, but for the count of the frames drawn.
TEST_F(Frames, StartAndEndResetTheWholeState) {
  for (int n = 0; n < 40; ++n) RenderFrame();
  const std::vector<uint32_t> fresh = BackPixels();
  const TBall fourth = Scene.Balls[4];
  const uint32_t seed = Scene.RandSeed;
  ASSERT_FALSE(fresh.empty());

  Canvas other(640, 480, 700);  // another buffer size and row table
  Scene.ScrollText = "X";
  Scene.ScrollerStrokes = std::make_shared<const TCharStrokeTable>();  // no strokes at all
  Scene.FrameCount = 12345;
  Scene.RandSeed = 5;
  Scene.Balls[4].Radius = 3;
  Scene.SurfacePtr = other.buf();
  ASSERT_TRUE(StartScene(nullptr, true, 99));
  EXPECT_EQ(Scene.FrameCount, 1);
  EXPECT_EQ(Scene.SurfacePtr, nullptr);
  for (int n = 0; n < 40; ++n) RenderFrame();
  EXPECT_EQ(Scene.Balls[4].X, fourth.X);
  EXPECT_EQ(Scene.Balls[4].Radius, fourth.Radius);
  EXPECT_EQ(Scene.RandSeed, seed);
  EXPECT_TRUE(BackPixels() == fresh) << "frame 40 differs from the first run's";

  EndScene();
  const TSceneState start;
  EXPECT_EQ(Scene.BackSurface, nullptr);
  EXPECT_EQ(Scene.FrameCount, 41) << "40 frames drawn";
  EXPECT_EQ(Scene.BufferWidth, 0);
  EXPECT_EQ(Scene.BufferHeight, 0);
  EXPECT_TRUE(Scene.NeedRowTable);
  EXPECT_EQ(Scene.RowTable[1], 0);
  EXPECT_EQ(Scene.ScrollerStrokes, nullptr);
  EXPECT_EQ(Scene.ScrollText, ShippedScrollText());
  EXPECT_EQ(Scene.Balls[4].Radius, start.Balls[4].Radius);
}

// A private 800 x 600 canvas handed to the scene as its locked surface at frame 1; the scene's
// pointer is taken back however the test ends.
class Balls : public ::testing::Test {
 protected:
  void SetUp() override {
    Scene.SurfacePtr = canvas_.buf();
    Scene.FrameCount = 1;
  }
  void TearDown() override { Scene.SurfacePtr = nullptr; }
  Canvas canvas_;
};

TEST_F(Balls, TurnAndDampOnAHit) {
  struct {
    double x, vx, vy, wantVX, wantVY;
  } cases[] = {{300, 2, 5, 4.5, 1.8},
               {450, 2, 5, -4.5, 1.8},
               {399.9, -1, 3, 2.7, -0.9},
               {400, -1, 3, -2.7, -0.9}};
  for (auto c : cases) {
    canvas_.Fill(kWhite);  // white everywhere: the outline meets it
    TBall ball{c.vx, c.vy, c.x, 300.0, 0xFF0000, 10};
    StepBall(ball);
    EXPECT_EQ(ball.VX, c.wantVX) << c.x;
    EXPECT_EQ(ball.VY, c.wantVY) << c.x;
    EXPECT_EQ(ball.Radius, 8);
    EXPECT_EQ(ball.X, static_cast<double>(static_cast<long double>(c.x) + c.wantVX))
        << "moved with the new velocity";
  }
}

TEST_F(Balls, ShrinkByTwoThenRespawnAfterRadiusTwo) {
  canvas_.Fill(kWhite);
  TBall ball{0, 0, 300, 300, 0x808080, 4};
  StepBall(ball);
  EXPECT_EQ(ball.Radius, 2);
  canvas_.Fill(kWhite);  // the ball painted over the white it stood on
  Scene.RandSeed = 42;
  StepBall(ball);
  EXPECT_EQ(ball.Radius, kBallRadius);
  EXPECT_EQ(ball.Y, 100.0);
  EXPECT_EQ(ball.VY, 0.0);
  // Five draws from seed 42: x, then blue 0xEF, green 0x9A16 and red 0x93EC46 (their sum
  // carries from green into red), then the speed.
  EXPECT_EQ(ball.Color, 0x94874Bu);
  EXPECT_EQ(ball.VX, -0x1.70dc24c3p+1);
  EXPECT_EQ(ball.X, 0x1.3218d57296p+8) << "born, then moved";
  EXPECT_EQ(Scene.RandSeed, 84669375u);
}

TEST(BallLife, RespawnedBallsAreNeverWhiteAndStayInRange) {
  Scene.BufferWidth = 800;
  Scene.RandSeed = 7;
  for (int n = 0; n < 20000; ++n) {
    TBall ball{};
    RespawnBall(ball);
    ASSERT_GE(ball.Color, 0x808080u);
    ASSERT_LT(ball.Color, 0xFFFFFFu);
    ASSERT_GE(ball.X, 150.0);
    ASSERT_LT(ball.X, 650.0);
    ASSERT_GE(ball.VX, -3.0);
    ASSERT_LT(ball.VX, 3.0);
  }
}

TEST(BallLife, OutlineTestOnBlackDrawsAndMissesOnWhiteHits) {
  Canvas canvas;
  EXPECT_FALSE(CircleHit(400, 300, 20, canvas.buf(), 0x00FF00, kWhite));
  // 8 positions for each of i = 0..14, with the repeats on the diagonals and axes counted once
  const PixelSet outline = canvas.PixelsOf(0x00FF00);
  EXPECT_EQ(outline.size(), 112u);
  for (auto [x, y] : outline) {
    const double d = std::hypot(x - 400, y - 300);
    EXPECT_NEAR(d, 20.0, 0.75) << x << "," << y;
  }
  EXPECT_TRUE(outline.count({420, 300}) && outline.count({400, 280}) && outline.count({414, 314}));
  canvas.buf()[Scene.RowTable[314] + 386] = kWhite;  // one white pixel on the outline
  EXPECT_TRUE(CircleHit(400, 300, 20, canvas.buf(), 0x00FF00, kWhite));
  EXPECT_FALSE(CircleHit(400, 300, 20, canvas.buf(), 0x00FF00, kWhite)) << "it was painted over";
  EXPECT_FALSE(CircleHit(400, 300, -3, canvas.buf(), 0x00FF00, kWhite));
}

// The outline probe by probe as the rule says, on the canvas's memory: each position that lands
// inside the surface is read, then written.
bool ReferenceOutline(Canvas& canvas, int height, int64_t cx, int64_t cy, int32_t r, uint32_t draw,
                      uint32_t hitColor) {
  bool hit = false;
  const int64_t n = Round(r * 0.70710678118654752L), pitch = canvas.pitch();
  auto probe = [&](int64_t x, int64_t y) {
    if (y < 0 || y >= height || y * pitch + x < 0 || y * pitch + x >= pitch * height) return;
    uint32_t& p = canvas.buf()[y * pitch + x];
    hit = hit || p == hitColor;
    p = draw;
  };
  for (int64_t i = 0; i <= n; ++i) {
    const auto h = static_cast<int64_t>(
        std::nearbyint(std::sqrt(static_cast<long double>(int64_t{r} * r - i * i))));
    probe(cx + i, cy + h);
    probe(cx + h, cy + i);
    probe(cx - i, cy + h);
    probe(cx + h, cy - i);
    probe(cx + i, cy - h);
    probe(cx - h, cy + i);
    probe(cx - i, cy - h);
    probe(cx - h, cy - i);
  }
  return hit;
}

// Outlines wholly inside the surface are probed straight through the row table, the others
// position by position: both must read, write and report hits as the rule does, on a picture
// with white in it, for radii in and past the half-width table and when the outline's colour
// is the one it tests for.
TEST(BallLife, OutlineInsideAndAcrossTheEdgesFollowsTheProbeRule) {
  const int kWidth = 200, kHeight = 150, kPitch = 204;
  const int32_t radii[] = {0, 1, 2, 13, 20, 64, 65, 80};
  const int32_t centres[][2] = {{100, 75},  {-4, 75},  {203, 75}, {100, 0},
                                {100, 149}, {100, 20}, {-90, -90}};
  for (int32_t r : radii)
    for (const auto& c : centres)
      for (uint32_t draw : {0x00FF00u, kWhite}) {
        Canvas got(kWidth, kHeight, kPitch), want(kWidth, kHeight, kPitch);
        for (int k = 0; k < kPitch * kHeight; ++k)  // scattered white pixels
          if (k % 7 == 0 || k % 11 == 3) got.buf()[k] = want.buf()[k] = kWhite;
        const bool hit = CircleHit(c[0], c[1], r, got.buf(), draw, kWhite);
        ASSERT_EQ(hit, ReferenceOutline(want, kHeight, c[0], c[1], r, draw, kWhite))
            << "r " << r << " at " << c[0] << "," << c[1];
        for (int y = 0; y < kHeight; ++y)
          for (int x = 0; x < kPitch; ++x)
            ASSERT_EQ(got.at(x, y), want.at(x, y))
                << "(" << x << ", " << y << "), r " << r << " at " << c[0] << "," << c[1];
        ASSERT_TRUE(got.GuardsIntact());
      }
}

TEST_F(Balls, OverlappingBallsDoNotCollide) {
  TBall a{1, 2, 300, 300, 0x8899AA, kBallRadius}, b{-1, 2, 310, 305, 0xAA9988, kBallRadius};
  StepBall(a);
  StepBall(b);
  StepBall(a);
  EXPECT_EQ(a.Radius, kBallRadius);
  EXPECT_EQ(b.Radius, kBallRadius);
  EXPECT_EQ(a.VX, 1.0);
  EXPECT_EQ(b.VX, -1.0);
}

TEST_F(Balls, BallsAtTheTopEdgeStayInsideTheSurface) {
  DrawField(canvas_.buf());
  TBall ball{-50, -80, 5, 3, 0x9090FF, kBallRadius};
  for (int n = 0; n < 50; ++n) StepBall(ball);
  EXPECT_GE(ball.Y, 0.0);
  EXPECT_TRUE(canvas_.GuardsIntact());
}

TEST(ClampF, KeepsValuesInRange) {
  EXPECT_EQ(ClampF(-0.5, 0, 799), 0.0);
  EXPECT_EQ(ClampF(812.3, 0, 799), 799.0);
  EXPECT_EQ(ClampF(12.25, 0, 799), 12.25);
  EXPECT_EQ(ClampF(799.0, 0, 799), 799.0);
}

TEST(Round, HalvesGoToEven) {
  EXPECT_EQ(Round(0.5L), 0);
  EXPECT_EQ(Round(1.5L), 2);
  EXPECT_EQ(Round(2.5L), 2);
  EXPECT_EQ(Round(-2.5L), -2);
  EXPECT_EQ(Round(7.5L), 8);
  EXPECT_EQ(Round(3.75L), 4);
  EXPECT_EQ(Round(14.142L), 14);
  EXPECT_EQ(Round(1e30L), int64_t{1} << 62) << "saturates";
  EXPECT_EQ(Round(std::numeric_limits<long double>::quiet_NaN()), 0);
}

TEST(Random, FirstValuesForAFixedSeed) {
  Scene.RandSeed = 42;
  EXPECT_DOUBLE_EQ(Random(), 1365616851 / 4294967296.0);
  EXPECT_DOUBLE_EQ(Random(), 3768653856 / 4294967296.0);
  EXPECT_EQ(Random(100), 20);
  EXPECT_EQ(Random(127), 19);
  EXPECT_EQ(Scene.RandSeed, 673767206u);
  Scene.RandSeed = 0xFFFFFFFFu;
  const double v = Random();
  EXPECT_GE(v, 0.0);
  EXPECT_LT(v, 1.0);
}

// The scroller draws into Scene.SurfacePtr at frame Scene.FrameCount; these read which cell shows
// what.
class Scroller : public ::testing::Test {
 protected:
  void SetUp() override { Scene.SurfacePtr = canvas_.buf(); }
  void TearDown() override {
    Scene.SurfacePtr = nullptr;
    Scene.ScrollText = saved_;
  }
  // True if the 'I' stroke of a cell at x (column x + 15, rows 10..50) is drawn.
  bool IAt(int x) {
    for (int y = 10; y <= 50; ++y)
      if (canvas_.at(x + 15, y) != kWhite) return false;
    return true;
  }
  Canvas canvas_;
  std::string saved_ = Scene.ScrollText;
};

TEST_F(Scroller, CellsAtFramesOneAndFive) {
  Scene.ScrollText = "I.";
  for (int i = 0; i < 40; ++i) Scene.ScrollText += ".";
  Scene.FrameCount = 1;  // q = 0, m = 1: cell 0 shows text[0] at x = 96
  DrawScroller();
  EXPECT_TRUE(IAt(96));
  EXPECT_EQ(canvas_.at(116 + 15, 50), kWhite) << "cell 1 shows '.' at x = 116";
  EXPECT_EQ(canvas_.CountOf(kWhite), 41u + 30u);

  canvas_.Fill(0);
  Scene.FrameCount = 5;  // q = 1, m = 0: cell 0 shows text[1] at x = 100
  DrawScroller();
  EXPECT_FALSE(IAt(96));
  EXPECT_EQ(canvas_.at(115, 50), kWhite);
  EXPECT_EQ(canvas_.CountOf(kWhite), 31u);
}

// The scroller draws from strokes rounded once: every cell must hold what DrawChar draws
// there, on frames across the text's wrap and past the 32-bit frame numbers.
TEST_F(Scroller, DrawsWhatDrawCharDrawsInEveryCell) {
  // a text shorter than the line, so every frame wraps it, with the glyphs that are moved and
  // narrowed ('T', '+', '=', 'e') and the further characters
  Scene.ScrollText = "AbTe+=g.,/:!?'-0129QWxyz\xC5\xE5\xC4\xE4\xD6\xF6 ";
  for (int64_t frame : {int64_t{1}, int64_t{4}, int64_t{3499}, int64_t{2147483647} * 3 + 2}) {
    canvas_.Fill(0);
    Scene.FrameCount = frame;
    DrawScroller();
    Canvas expected;
    for (int i = 0; i <= 30; ++i) {
      uint8_t ch;
      int32_t x;
      ASSERT_TRUE(ScrollerCell(frame, i, &ch, &x));
      DrawChar(x, 30, ch, 15.0, 40.0, kWhite, expected.buf());
    }
    ASSERT_EQ(canvas_.PixelsOf(kWhite), expected.PixelsOf(kWhite)) << "frame " << frame;
    EXPECT_GT(canvas_.CountOf(kWhite), 0u) << "frame " << frame;
  }
}

TEST_F(Scroller, ShortTextRepeatsWithinTheLine) {
  Scene.ScrollText = "I  ";
  Scene.FrameCount = 3;  // q = 0, m = 3: cells at 88 + 20 i
  DrawScroller();
  for (int i = 0; i <= 30; ++i) EXPECT_EQ(IAt(88 + 20 * i), i % 3 == 0) << "cell " << i;
}

TEST_F(Scroller, IndexStaysInsideTheTextForAnyFrameNumber) {
  for (int64_t frame :
       {int64_t{2147483647}, int64_t{2147483648}, INT64_MAX, int64_t{-7}, INT64_MIN}) {
    Scene.FrameCount = frame;
    DrawScroller();
  }
  EXPECT_TRUE(canvas_.GuardsIntact());
  Scene.ScrollText.clear();
  DrawScroller();  // an empty text draws nothing
  Scene.FrameCount = 1;
}

TEST(ScrollText, ShippedMessageHasItsShapeAndOnlyDrawableCharacters) {
  ASSERT_EQ(Scene.ScrollText.size(), 701u);
  EXPECT_EQ(Scene.ScrollText.find_first_not_of(' '), 37u);
  EXPECT_EQ(Scene.ScrollText.size() - 1 - Scene.ScrollText.find_last_not_of(' '), 43u);
  for (char c : Scene.ScrollText) {
    const auto ch = static_cast<uint8_t>(c);
    const bool drawable = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                          (ch >= '0' && ch <= '9') || SpecialIndex(ch) != 0xFF;
    EXPECT_TRUE(ch == ' ' || drawable) << "byte " << int{ch};
  }
  EXPECT_NE(Scene.ScrollText.find('\xE4'), std::string::npos) << "single-byte a-umlaut";
}

}  // namespace
