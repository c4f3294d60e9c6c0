// Core room. The scene every frame shows: the white field, the eight balls and the scroller, drawn
// through the raster primitives into the locked back surface. Its start and end (size, row table,
// frame counter, generator, balls, back surface) are written once here. Called by the main form's
// start-up and frame tick, the offline renderer, the web shell, the icon tool, the tests, the
// benchmarks and the fuzzer; it knows no window, device or file.
#pragma once
#include <cstdint>
#include <string>

#include "core/surface.h"

// Number of the frame being drawn: 1 for the first, incremented at the end of every frame.
// Counted in 64 bits so that it stays positive for the life of any run (at 60 frames a second
// 32 bits would run out after about 414 days). Read by the balls' gravity and the scroller;
// main thread.
extern int64_t FrameCount;
// What the last lock of the back surface handed back (pixels, pitch, size). Main thread.
extern TPixelDesc SurfaceDesc;
// Pixel (0, 0) of the back surface while RenderFrame holds it locked; null otherwise.
extern uint32_t* SurfacePtr;
// The 800 x 600 surface every frame is drawn into: handed to StartScene by the shell (or made
// there in memory), owned by the scene until EndScene. Main thread.
extern TBackBuffer* BackSurface;

struct TBall {
  double VX;       // horizontal velocity, pixels per frame
  double VY;       // vertical velocity, pixels per frame, positive downwards
  double X;        // centre x, pixels
  double Y;        // centre y, pixels
  uint32_t Color;  // 0x00RRGGBB, never white
  uint8_t Radius;  // kBallRadius when (re)born, then 2 less at every hit, down to 2
};
constexpr int kBallCount = 8;
// A ball's radius when it is born or comes back at the top, pixels.
constexpr uint8_t kBallRadius = 20;
// Distance between the centres of neighbouring balls in their starting row, pixels.
constexpr int kBallSpacing = 45;
// The balls, stepped in index order every frame. Main thread.
extern TBall Balls[kBallCount];

// The message that scrolls across the top: single-byte Windows-1252, compiled in. Main thread.
extern std::string ScrollText;

// Draws one frame into BackSurface: clear, lock, field, balls, scroller, unlock, count. A frame
// whose surface cannot be locked is skipped whole (nothing drawn, nothing moved).
void RenderFrame();
void DrawField(uint32_t* buf);
// Leaves the `rows` rows of `pitchBytes` bytes at `buf` (the whole locked back surface) exactly as
// a black fill followed by DrawField(buf) would, writing each pixel once where the surface's
// shape allows it.
void ClearAndDrawField(uint32_t* buf, int32_t pitchBytes, uint32_t rows);
// Eight yellow balls of radius kBallRadius at rest in a row at y = 100, kBallSpacing apart, from
// the middle of the buffer.
void InitBalls();
// Draws `ball`, tests its outline against white, bounces, shrinks or respawns it, moves it and
// applies gravity every tenth frame.
void StepBall(TBall& ball);
// Plots a circle outline in drawColor; true if any plotted position held hitColor before.
bool CircleHit(int32_t cx, int32_t cy, int32_t r, uint32_t* buf, uint32_t drawColor,
               uint32_t hitColor);
// A fresh life: random x in the middle, random colour and horizontal speed, y = 100, radius
// kBallRadius.
void RespawnBall(TBall& ball);
// Draws 31 character cells of ScrollText at y = 30, moving 4 pixels a frame.
void DrawScroller();
// Cell i (0..30) of the scroller on frame `frame`: the character it shows and its left x. False
// when the text is empty.
bool ScrollerCell(int64_t frame, int i, uint8_t* ch, int32_t* x);

// Starts the scene: an 800 x 600 buffer, a fresh row table, frame 1, the scroll text, the back
// surface (`surface`, which the scene then owns, or memory of its own when null) cleared black,
// the generator seeded with `seed` (from the clock when !hasSeed) and the balls at their start.
// False, with nothing left open, when there is no usable surface.
bool StartScene(TBackBuffer* surface, bool hasSeed, uint32_t seed);
// Ends the scene: frees the back surface and the scroll text.
void EndScene();
