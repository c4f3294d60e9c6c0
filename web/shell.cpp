// The web shell's C++ half: the 60 Hz tick grid on the page's clock, the frame ticks drawn
// through the core, and the picture handed to the canvas as R, G, B, A bytes. The page's script
// (web/page.js) calls these functions; they touch nothing of the page themselves.
#include <emscripten/emscripten.h>
#include <wasm_simd128.h>

#include <cstdint>
#include <vector>

#include "core/scene.h"
#include "core/surface.h"
#include "grid.h"

namespace {

// The tick grid: where tick 0 fell on the page's clock (performance.now(), ms) and how many
// ticks have been drawn since. Written by StartGrid and DrawDueTicks; the page's one thread.
double g_gridStartMs = 0;
int64_t g_ticksDrawn = 0;

// The last drawn frame as the canvas wants it: 800 x 600 pixels, bytes R, G, B, 255 row after
// row. Filled by Picture from the locked back surface.
std::vector<uint32_t> g_picture;

}  // namespace

extern "C" {

// Sets up the scene (800 x 600 back surface of the core's own, black, frame 1, the balls at
// their start), seeded with `seed` when hasSeed, else from the clock. 0 when the surface
// cannot be made.
EMSCRIPTEN_KEEPALIVE int TindrovaStart(int hasSeed, uint32_t seed) {
  g_ticksDrawn = 0;
  return StartScene(nullptr, hasSeed != 0, seed) ? 1 : 0;
}

// Puts tick 0 of the grid at `nowMs` on the page's clock.
EMSCRIPTEN_KEEPALIVE void TindrovaStartGrid(double nowMs) {
  g_gridStartMs = nowMs;
  g_ticksDrawn = 0;
}

// Moves the grid's tick 0 `ms` later on the page's clock (a pause of that length): the ticks
// already drawn stay drawn and none falls due for the paused time.
EMSCRIPTEN_KEEPALIVE void TindrovaShiftGrid(double ms) { g_gridStartMs += ms; }

// Ticks due on the grid by `nowMs` (whether drawn or not): for the page's tests of the grid.
EMSCRIPTEN_KEEPALIVE double TindrovaTicksDueAt(double nowMs) {
  return static_cast<double>(TicksDue(ElapsedMicroseconds(g_gridStartMs, nowMs)));
}

// Draws every tick due by `nowMs` that has not been drawn yet, back to back, none dropped.
// Returns how many it drew (0: nothing new to show).
EMSCRIPTEN_KEEPALIVE int TindrovaDrawDueTicks(double nowMs) {
  const int64_t due = TicksDue(ElapsedMicroseconds(g_gridStartMs, nowMs));
  int drawn = 0;
  for (; g_ticksDrawn < due; ++g_ticksDrawn, ++drawn) RenderFrame();
  return drawn;
}

// Draws up to `count` more frames with no pacing (the page's ?stop hook and the benchmark).
EMSCRIPTEN_KEEPALIVE void TindrovaDrawFrames(int count) {
  for (int i = 0; i < count; ++i) RenderFrame();
}

// Number of the frame the next RenderFrame draws (1 before the first).
EMSCRIPTEN_KEEPALIVE double TindrovaFrameCount() { return static_cast<double>(Scene.FrameCount); }

// The last drawn frame as R, G, B, 255 bytes, 800 x 600 with no gaps; null when the back
// surface cannot be locked.
EMSCRIPTEN_KEEPALIVE const uint8_t* TindrovaPicture() {
  TPixelDesc locked;
  if (!Scene.BackSurface || !Scene.BackSurface->LockPixels(&locked)) return nullptr;
  g_picture.resize(static_cast<size_t>(locked.Width) * locked.Height);
  uint32_t* out = g_picture.data();
  for (uint32_t y = 0; y < locked.Height; ++y) {
    const uint32_t* row =
        reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(locked.Pixels) +
                                          static_cast<int64_t>(y) * locked.PitchBytes);
    uint32_t x = 0;
    // four pixels at a time: bytes B, G, R, 0 become R, G, B, 255
    const v128_t opaque = wasm_i32x4_splat(static_cast<int32_t>(0xFF000000u));
    for (; x + 4 <= locked.Width; x += 4, out += 4) {
      const v128_t p = wasm_v128_load(row + x);
      wasm_v128_store(out, wasm_v128_or(wasm_i8x16_shuffle(p, p, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8,
                                                           11, 14, 13, 12, 15),
                                        opaque));
    }
    for (; x < locked.Width; ++x) *out++ = CanvasPixel(row[x]);
  }
  Scene.BackSurface->UnlockPixels();
  return reinterpret_cast<const uint8_t*>(g_picture.data());
}

// Frees the scene.
EMSCRIPTEN_KEEPALIVE void TindrovaEnd() { EndScene(); }

}  // extern "C"
