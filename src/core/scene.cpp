// Core room. The scene: the field, the balls' physics and the scroller, drawn through the raster
// primitives into the locked back surface, the scene state, and the scene's start and end. See
// scene.h; one thread at a time.
#include "core/scene.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "core/fill.h"
#include "core/mathutil.h"
#include "core/random.h"
#include "core/polychar.h"
#include "core/raster.h"

namespace {
const unsigned char kScrollTextData[] = {
#include "scrolltext_data.inc"
};
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kYellow = 0xFFFF00;

// Writes runs of one colour one after the other from a pointer on, joining neighbours of the
// same colour into one fill: the one-pass clear's writer.
class TRunWriter {
 public:
  explicit TRunWriter(uint32_t* p) : next_(p) {}
  // `count` more pixels of `color` (none when count <= 0).
  void Add(int64_t count, uint32_t color) {
    if (count <= 0) return;
    if (pending_ > 0 && color != color_) Flush();
    color_ = color;
    pending_ += count;
  }
  // Writes what is pending.
  void Flush() {
    if (pending_ < 16) {
      for (int64_t k = 0; k < pending_; ++k) next_[k] = color_;
    } else {
      FillWords(next_, color_, static_cast<size_t>(pending_));
    }
    next_ += pending_;
    pending_ = 0;
  }

 private:
  uint32_t* next_;       // first pixel not yet written or pending
  int64_t pending_ = 0;  // pixels of color_ from next_ on still to be written
  uint32_t color_ = 0;
};

constexpr double kScrollerXScale = 15.0;  // the scroller's horizontal grid step, pixels
constexpr double kScrollerYScale = 40.0;  // the scroller's cell height, pixels
}  // namespace

std::string ShippedScrollText() {
  return std::string(reinterpret_cast<const char*>(kScrollTextData), sizeof kScrollTextData);
}

TSceneState Scene;  // see scene.h

void RenderFrame() {
  // The frame starts black. When the surface can be drawn into, the black and the white field
  // are written together through the lock, each pixel once; otherwise the surface is only
  // filled with black, as the clear always leaves it.
  if (!Scene.BackSurface || !Scene.BackSurface->LockPixels(&Scene.SurfaceDesc)) {
    ClearSurface(0, Scene.BackSurface);
    return;
  }
  Scene.SurfacePtr = Scene.SurfaceDesc.Pixels;
  if (Scene.NeedRowTable) {
    FillRowTable(Scene.SurfaceDesc.PitchBytes);
    Scene.NeedRowTable = false;
  }
  // The row table keeps the first lock's pitch; a surface of another shape is not drawn into.
  const bool sameShape = Scene.SurfacePtr &&
                         Scene.SurfaceDesc.PitchBytes / 4 == Scene.RowTable[1] &&
                         Scene.SurfaceDesc.Height >= static_cast<uint32_t>(Scene.BufferHeight);
  if (!sameShape) {
    Scene.BackSurface->UnlockPixels();
    Scene.SurfacePtr = nullptr;
    ClearSurface(0, Scene.BackSurface);
    return;
  }
  ClearAndDrawField(Scene.SurfacePtr, Scene.SurfaceDesc.PitchBytes, Scene.SurfaceDesc.Height);
  for (TBall& ball : Scene.Balls) StepBall(ball);
  DrawScroller();
  Scene.BackSurface->UnlockPixels();
  Scene.SurfacePtr = nullptr;
  Scene.FrameCount = Scene.FrameCount + 1;
}

void ClearAndDrawField(uint32_t* buf, int32_t pitchBytes, uint32_t rows) {
  if (pitchBytes <= 0) return;  // no surface has such rows
  const int64_t pitch = pitchBytes / 4;
  // One pass needs rows laid out as the row table says, wide and tall enough for the field's
  // fixed coordinates, and the field's rows addressable; any other surface is cleared whole
  // and drawn over.
  const bool onePass = pitchBytes % 4 == 0 && pitch >= 800 && rows >= 600 &&
                       Scene.BufferHeight >= 600 && Scene.RowTable[1] == pitch &&
                       Scene.RowTable[599] == 599 * pitch;
  if (!onePass) {
    std::memset(buf, 0, static_cast<size_t>(static_cast<uint32_t>(pitchBytes)) * rows);
    DrawField(buf);
    return;
  }
  // From (799, 148) on, the surface's pixels, row after row, are runs of black and white; each
  // run is one fill.
  TRunWriter out(buf + Scene.RowTable[148] + 799);
  out.Add(1, kWhite);
  out.Add(pitch - 800, 0);  // the row's pixels past the field
  for (int32_t y = 149; y < 600; ++y) {
    // Row y is white on 0 .. left - 1 and right .. 799 and black between: the valley's two
    // slopes close in one pixel a row until row 548, where it and the floor band are white
    // across.
    int32_t left, right;
    if (y >= 548) {
      left = right = 800;
    } else {
      left = y - 149 + 1;
      right = 799 - (y - 149);
    }
    out.Add(left, kWhite);
    out.Add(right - left, 0);
    out.Add(800 - right, kWhite);
    out.Add(pitch - 800, 0);  // the row's pixels past the field
  }
  out.Add(pitch * (static_cast<int64_t>(rows) - 600), 0);  // rows below the field
  out.Flush();
  // Rows 0 .. 148, written last so that they are still cached for the scroller: the white top
  // edge, then black from (800, 0) (the pixels past the top edge's row) to (798, 148) as one
  // block, with the side edges' pixels set white afterwards. The C library's byte fill clears a
  // block this size fastest, and one fill per row would cost more than the side edges' 295
  // pixels written twice.
  FillWords(buf, kWhite, 800);
  std::memset(buf + 800, 0, static_cast<size_t>(Scene.RowTable[148] + 799 - 800) * 4);
  for (int32_t y = 1; y <= 148; ++y) buf[Scene.RowTable[y]] = kWhite;
  for (int32_t y = 1; y <= 147; ++y) buf[Scene.RowTable[y] + 799] = kWhite;
}

void DrawField(uint32_t* buf) {
  // two filled right triangles make the V
  for (int32_t i = 0; i <= 399; ++i) {
    HLine(0, 149 + i, i, buf, kWhite);
    HLine(799 - i, 149 + i, 799, buf, kWhite);
  }
  HLine(0, 0, 799, buf, kWhite);                                       // top edge
  VLine(0, 0, 599, buf, kWhite);                                       // left edge
  VLine(799, 0, 599, buf, kWhite);                                     // right edge
  for (int32_t y = 549; y <= 599; ++y) HLine(0, y, 799, buf, kWhite);  // floor band
}

void InitBalls() {
  for (int k = 0; k < kBallCount; ++k) {
    TBall& ball = Scene.Balls[k];
    ball.X = (Scene.BufferWidth / 2) + kBallSpacing * k;
    ball.Y = 100.0;
    ball.Color = kYellow;
    ball.VX = 0;
    ball.VY = 0;
    ball.Radius = kBallRadius;
  }
}

namespace {
// The eight positions of step i of an outline whose half-width there is h, in the order they
// are read and drawn (the order decides nothing but is kept as it always was).
template <typename T, typename Probe>
inline void OutlinePositions(T cx, T cy, T i, T h, Probe& probe) {
  probe(cx + i, cy + h);
  probe(cx + h, cy + i);
  probe(cx - i, cy + h);
  probe(cx + h, cy - i);
  probe(cx + i, cy - h);
  probe(cx - h, cy + i);
  probe(cx - i, cy - h);
  probe(cx - h, cy - i);
}
}  // namespace

bool CircleHit(int32_t cx, int32_t cy, int32_t r, uint32_t* buf, uint32_t drawColor,
               uint32_t hitColor) {
  bool hit = false;
  const int64_t n = Round(r * 0.70710678118654752L);
  const int32_t* widths = DiscHalfWidths(r);
  const int64_t x = cx, y = cy;
  if (widths && BoxInside(x - r, y - r, x + r, y + r)) {
    // Every position lies in the ball's box (i <= n <= r and h <= r), inside the surface: read
    // and overwrite each one straight through the row table.
    auto probe = [&](int32_t px, int32_t py) {
      uint32_t* p = buf + Scene.RowTable[py] + px;
      hit |= *p == hitColor;
      *p = drawColor;
    };
    for (int32_t i = 0; i <= n; ++i) OutlinePositions<int32_t>(cx, cy, i, widths[i], probe);
    return hit;
  }
  // One position: read, then overwrite. Positions beyond 32-bit coordinates hold nothing.
  auto probe = [&](int64_t x, int64_t y) {
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
    if (GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), buf) == hitColor) hit = true;
    PutPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), buf, drawColor);
  };
  for (int64_t i = 0; i <= n; ++i)
    OutlinePositions<int64_t>(cx, cy, i, widths ? widths[i] : DiscHalfWidth(r, i), probe);
  return hit;
}

void StepBall(TBall& ball) {
  uint32_t* buf = Scene.SurfacePtr;
  const int32_t cx = static_cast<int32_t>(Round(ball.X));
  const int32_t cy = static_cast<int32_t>(Round(ball.Y));
  const bool hit = CircleHit(cx, cy, ball.Radius, buf, ball.Color, kWhite);
  FillCircle(cx, cy, ball.Radius, buf, ball.Color);
  // Products and sums are taken in extended precision and rounded to double once, the way the
  // original arithmetic worked; gravity adds 1.0000000001 rather than 1 for the same reason
  // (its rounding decides which frames hit), so every frame comes out bit for bit the same.
  if (hit) {
    // turn and damp the velocity; on the right half the vertical part keeps its sign
    const double vx = ball.VX, vy = ball.VY;
    if (ball.X < 400.0) {
      ball.VX = static_cast<double>(0.9L * vy);
      ball.VY = static_cast<double>(0.9L * vx);
    } else {
      ball.VX = static_cast<double>(-0.9L * vy);
      ball.VY = static_cast<double>(0.9L * vx);
    }
    if (ball.Radius > 2)
      ball.Radius = static_cast<uint8_t>(ball.Radius - 2);
    else
      RespawnBall(ball);
  }
  ball.X = ClampF(static_cast<double>(static_cast<long double>(ball.X) + ball.VX), 0,
                  Scene.BufferWidth - 1);
  ball.Y = ClampF(static_cast<double>(static_cast<long double>(ball.Y) + ball.VY), 0,
                  Scene.BufferHeight - 1);
  if (Scene.FrameCount % 10 == 0) ball.VY = static_cast<double>(ball.VY + 1.0000000001L);
}

void RespawnBall(TBall& ball) {
  ball.X = static_cast<double>(static_cast<long double>(Random()) * 500.0L +
                               ((Scene.BufferWidth / 2) - 250));
  ball.Y = 100.0;
  // three draws in this order; a channel's draw may carry into the one below it
  const uint32_t blue = static_cast<uint32_t>(Random(127)) + 0x80;
  const uint32_t green = static_cast<uint32_t>(Random(0x7F00)) + 0x8000;
  const uint32_t red = static_cast<uint32_t>(Random(0x7F0000)) + 0x800000;
  ball.Color = blue + green + red;
  ball.VX = static_cast<double>(static_cast<long double>(Random()) * 6.0L - 3.0L);
  ball.VY = 0;
  ball.Radius = kBallRadius;
}

namespace {
// Index into the scroll text (of `length` > 0 characters) of cell i on frame `frame`.
size_t CellIndex(int64_t frame, int i, int64_t length) {
  int64_t index = (frame / 5 + i) % length;
  if (index < 0) index += length;
  return static_cast<size_t>(index);
}
}  // namespace

bool ScrollerCell(int64_t frame, int i, uint8_t* ch, int32_t* x) {
  const int64_t length = static_cast<int64_t>(Scene.ScrollText.size());
  if (length == 0) return false;
  const int64_t m = frame % 5;
  *ch = static_cast<uint8_t>(Scene.ScrollText[CellIndex(frame, i, length)]);
  *x = static_cast<int32_t>(100 + 20 * i - 4 * m);
  return true;
}

void DrawScroller() {
  uint8_t ch;
  int32_t x;
  // cell 0 gives the first index and x; each further cell is the next character, 20 px right
  if (!ScrollerCell(Scene.FrameCount, 0, &ch, &x)) return;
  if (!Scene.ScrollerStrokes) {
    auto strokes = std::make_shared<TCharStrokeTable>();
    PrepareCharStrokes(kScrollerXScale, kScrollerYScale, strokes.get());
    Scene.ScrollerStrokes = std::move(strokes);
  }
  const TCharStrokeTable& strokes = *Scene.ScrollerStrokes;
  const size_t length = Scene.ScrollText.size();
  size_t index = CellIndex(Scene.FrameCount, 0, static_cast<int64_t>(length));
  for (int i = 0; i <= 30; ++i) {
    DrawPreparedChar(x + 20 * i, 30, static_cast<uint8_t>(Scene.ScrollText[index]), strokes, kWhite,
                     Scene.SurfacePtr);
    if (++index == length) index = 0;
  }
}

bool StartScene(TBackBuffer* surface, bool hasSeed, uint32_t seed) {
  EndScene();  // the whole state as it starts: the shipped text, a row table to make
  Scene.FrameCount = 1;
  Scene.BufferWidth = 800;
  Scene.BufferHeight = 600;
  if (!surface) {
    auto* memory = new TMemorySurface(static_cast<uint32_t>(Scene.BufferWidth),
                                      static_cast<uint32_t>(Scene.BufferHeight));
    if (memory->Valid())
      surface = memory;
    else
      delete memory;
  }
  Scene.BackSurface = surface;
  if (!Scene.BackSurface) {
    EndScene();
    return false;
  }
  ClearSurface(0, Scene.BackSurface);
  if (hasSeed)
    Scene.RandSeed = seed;
  else
    Randomize();
  InitBalls();
  return true;
}

void EndScene() {
  delete Scene.BackSurface;
  const int64_t frameCount = Scene.FrameCount;  // how far the run got stays readable
  Scene = TSceneState();
  Scene.FrameCount = frameCount;
}
