// The scene: the field, the balls' physics and the scroller, drawn through the raster
// primitives into the locked back surface; it calls the display only to create, clear, lock and
// unlock the back surface. Called by the main form's frame tick and the offline renderer.
#include "scene.h"

#include <cmath>

#include "mathutil.h"
#include "platform/random.h"
#include "polychar.h"
#include "raster.h"

int64_t FrameCount = 1;           // see scene.h
TSurfaceDesc SurfaceDesc;         // see scene.h
uint32_t* SurfacePtr = nullptr;   // see scene.h
TSurface* BackSurface = nullptr;  // see scene.h
TBall Balls[kBallCount] = {};     // see scene.h

namespace {
// The window-less device OpenOfflineScene makes the back surface on; null otherwise.
TDisplay* OfflineDevice = nullptr;
const unsigned char kScrollTextData[] = {
#include "scrolltext_data.inc"
};
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kYellow = 0xFFFF00;
}  // namespace

std::string ScrollText(reinterpret_cast<const char*>(kScrollTextData), sizeof kScrollTextData);  // see scene.h

void CreateBackSurface(TDisplay* dd) {
  SurfaceDesc = TSurfaceDesc{};
  SurfaceDesc.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  SurfaceDesc.dwWidth = static_cast<uint32_t>(BufferWidth);
  SurfaceDesc.dwHeight = static_cast<uint32_t>(BufferHeight);
  if (dd) dd->CreateSurface(SurfaceDesc, &BackSurface);
}

void RenderFrame() {
  ClearSurface(0, BackSurface);
  if (!BackSurface || !BackSurface->Lock(&SurfaceDesc)) return;
  SurfacePtr = static_cast<uint32_t*>(SurfaceDesc.lpSurface);
  if (NeedRowTable) {
    FillRowTable(SurfaceDesc.lPitch);
    NeedRowTable = false;
  }
  // The row table keeps the first lock's pitch; a surface of another shape is not drawn into.
  const bool sameShape = SurfacePtr && SurfaceDesc.lPitch / 4 == RowTable[1] &&
                         SurfaceDesc.dwHeight >= static_cast<uint32_t>(BufferHeight);
  if (sameShape) {
    DrawField(SurfacePtr);
    for (TBall& ball : Balls) StepBall(ball);
    DrawScroller();
  }
  BackSurface->Unlock();
  SurfacePtr = nullptr;
  if (sameShape) FrameCount = FrameCount + 1;
}

void DrawField(uint32_t* buf) {
  // two filled right triangles make the V
  for (int32_t i = 0; i <= 399; ++i) {
    HLine(0, 149 + i, i, buf, kWhite);
    HLine(799 - i, 149 + i, 799, buf, kWhite);
  }
  HLine(0, 0, 799, buf, kWhite);  // top edge
  VLine(0, 0, 599, buf, kWhite);  // left edge
  VLine(799, 0, 599, buf, kWhite);  // right edge
  for (int32_t y = 549; y <= 599; ++y) HLine(0, y, 799, buf, kWhite);  // floor band
}

void InitBalls() {
  for (int k = 0; k < kBallCount; ++k) {
    TBall& ball = Balls[k];
    ball.X = (BufferWidth / 2) + 45 * k;
    ball.Y = 100.0;
    ball.Color = kYellow;
    ball.VX = 0;
    ball.VY = 0;
    ball.Radius = 20;
  }
}

bool CircleHit(int32_t cx, int32_t cy, int32_t r, uint32_t* buf, uint32_t drawColor,
               uint32_t hitColor) {
  bool hit = false;
  const int64_t n = Round(r * 0.70710678118654752L);
  // One position: read, then overwrite. Positions beyond 32-bit coordinates hold nothing.
  auto probe = [&](int64_t x, int64_t y) {
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
    if (GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), buf) == hitColor) hit = true;
    PutPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), buf, drawColor);
  };
  for (int64_t i = 0; i <= n; ++i) {
    const int64_t h = DiscHalfWidth(r, i);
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

void StepBall(TBall& ball) {
  uint32_t* buf = SurfacePtr;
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
  ball.X = ClampF(static_cast<double>(static_cast<long double>(ball.X) + ball.VX), 0, BufferWidth - 1);
  ball.Y = ClampF(static_cast<double>(static_cast<long double>(ball.Y) + ball.VY), 0, BufferHeight - 1);
  if (FrameCount % 10 == 0) ball.VY = static_cast<double>(ball.VY + 1.0000000001L);
}

void RespawnBall(TBall& ball) {
  ball.X = static_cast<double>(static_cast<long double>(Random()) * 500.0L + ((BufferWidth / 2) - 250));
  ball.Y = 100.0;
  // three draws in this order; a channel's draw may carry into the one below it
  const uint32_t blue = static_cast<uint32_t>(Random(127)) + 0x80;
  const uint32_t green = static_cast<uint32_t>(Random(0x7F00)) + 0x8000;
  const uint32_t red = static_cast<uint32_t>(Random(0x7F0000)) + 0x800000;
  ball.Color = blue + green + red;
  ball.VX = static_cast<double>(static_cast<long double>(Random()) * 6.0L - 3.0L);
  ball.VY = 0;
  ball.Radius = 20;
}

bool ScrollerCell(int64_t frame, int i, uint8_t* ch, int32_t* x) {
  const int64_t length = static_cast<int64_t>(ScrollText.size());
  if (length == 0) return false;
  const int64_t q = frame / 5;
  const int64_t m = frame % 5;
  int64_t index = (q + i) % length;
  if (index < 0) index += length;
  *ch = static_cast<uint8_t>(ScrollText[static_cast<size_t>(index)]);
  *x = static_cast<int32_t>(100 + 20 * i - 4 * m);
  return true;
}

void DrawScroller() {
  for (int i = 0; i <= 30; ++i) {
    uint8_t ch;
    int32_t x;
    if (!ScrollerCell(FrameCount, i, &ch, &x)) return;
    DrawChar(x, 30, ch, 15.0, 40.0, kWhite, SurfacePtr);
  }
}

bool OpenOfflineScene(bool hasSeed, uint32_t seed) {
  BufferWidth = 800;
  BufferHeight = 600;
  NeedRowTable = true;
  FrameCount = 1;
  DirectDrawCreateEx(nullptr, &OfflineDevice);
  CreateBackSurface(OfflineDevice);
  if (!BackSurface) {
    CloseOfflineScene();
    return false;
  }
  ClearSurface(0, BackSurface);
  if (hasSeed)
    RandSeed = seed;
  else
    Randomize();
  InitBalls();
  return true;
}

void CloseOfflineScene() {
  delete BackSurface;
  BackSurface = nullptr;
  delete OfflineDevice;
  OfflineDevice = nullptr;
}

