// Core room. The scene every frame shows: the white field, the eight balls and the scroller, drawn
// through the raster primitives into the locked back surface, and the one state the scene and the
// raster keep between frames (TSceneState), which the scene's start and end reset whole. Knows no
// window, device or file; draws only into the surface it is handed. One thread at a time: the
// main thread in the programs.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/polychar.h"
#include "core/raster.h"
#include "core/surface.h"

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
// The message that scrolls across the top as shipped: single-byte Windows-1252, compiled in.
std::string ShippedScrollText();

// Everything the scene keeps from one frame to the next, in one place. StartScene resets it
// whole, EndScene all but the frame count; a copy of it (taken between frames) draws the same
// frames again. Main thread.
struct TSceneState {
  // Number of the frame being drawn: 1 for the first, incremented at the end of every frame.
  // Counted in 64 bits so that it stays positive for the life of any run (at 60 frames a second
  // 32 bits would run out after about 414 days). Read by the balls' gravity and the scroller.
  int64_t FrameCount = 1;
  // The random generator's state (random.h); the balls' respawn draws from it.
  uint32_t RandSeed = 0;
  // The balls, stepped in index order every frame.
  TBall Balls[kBallCount] = {};
  // Size of the back buffer in pixels; 0 until StartScene (or a test's canvas) sets it.
  int32_t BufferWidth = 0;
  int32_t BufferHeight = 0;
  // True until RenderFrame has filled RowTable from the first lock's pitch.
  bool NeedRowTable = true;
  // RowTable[y]: index in pixels of the first pixel of row y relative to the buffer pointer, for
  // rows 0 .. kRowTableSize - 1. Filled by FillRowTable; read by every primitive.
  int32_t RowTable[kRowTableSize] = {};
  // What the last lock of the back surface handed back (pixels, pitch, size).
  TPixelDesc SurfaceDesc;
  // Pixel (0, 0) of the back surface while RenderFrame holds it locked; null otherwise.
  uint32_t* SurfacePtr = nullptr;
  // The 800 x 600 surface every frame is drawn into: handed to StartScene by the shell (or made
  // there in memory) and deleted by EndScene. A copy of the state shares it and owns nothing.
  TBackBuffer* BackSurface = nullptr;
  // The message that scrolls across the top.
  std::string ScrollText = ShippedScrollText();
  // The scroller's strokes of every byte at its scales, as offsets from the glyph origin; made
  // on the first DrawScroller, never changed after (copies of the state share it).
  std::shared_ptr<const TCharStrokeTable> ScrollerStrokes;
};
// The scene's state; the one global of the scene and the raster. Main thread.
extern TSceneState Scene;

// Draws one frame into Scene.BackSurface: clear, lock, field, balls, scroller, unlock, count. A
// frame whose surface cannot be locked is skipped whole (nothing drawn, nothing moved).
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
// Draws 31 character cells of Scene.ScrollText at y = 30, moving 4 pixels a frame.
void DrawScroller();
// Cell i (0..30) of the scroller on frame `frame`: the character it shows and its left x. False
// when the text is empty.
bool ScrollerCell(int64_t frame, int i, uint8_t* ch, int32_t* x);

// Starts the scene: an 800 x 600 buffer, a fresh row table, frame 1, the scroll text, the back
// surface (`surface`, which the scene then owns, or memory of its own when null) cleared black,
// the generator seeded with `seed` (from the clock when !hasSeed) and the balls at their start.
// False, with nothing left open, when there is no usable surface.
bool StartScene(TBackBuffer* surface, bool hasSeed, uint32_t seed);
// Ends the scene: deletes the back surface and puts the whole state back as it is before the
// first StartScene (no balls, no buffer size, the shipped scroll text), all but FrameCount, which
// still tells how many frames the run drew (its --stats line, the web page's end).
void EndScene();
