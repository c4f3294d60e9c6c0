// The comparison renderer: the same frame drawn the way one would write it with SDL2 alone,
// through SDL's software renderer on an 800 x 600 RGB888 surface (clear, field rows as filled
// rectangles, discs as row rectangles plus outline points, text as SDL lines between the font's
// own end points). It draws a saved scene state; it does no physics. Used by frame_bench.
#pragma once
#include <cstdint>

#include "scene_fixture.h"

struct SDL_Surface;
struct SDL_Renderer;

class TSdlPeer {
 public:
  TSdlPeer() = default;
  ~TSdlPeer();
  TSdlPeer(const TSdlPeer&) = delete;
  TSdlPeer& operator=(const TSdlPeer&) = delete;

  // Creates the surface and the software renderer; false (with SDL's message on stderr) if not.
  bool Open();
  // Draws the frame RenderFrame would draw from `state`; the layers can be left out (for the
  // text-only masks the pixel comparison uses). Flushes SDL's command queue before returning.
  void Draw(const TSceneState& state, bool field = true, bool balls = true, bool text = true);
  // Pixel (x, y), 0x00RRGGBB.
  uint32_t Pixel(int32_t x, int32_t y) const;

 private:
  SDL_Surface* surface_ = nullptr;    // the 800 x 600 RGB888 target
  SDL_Renderer* renderer_ = nullptr;  // software renderer drawing into surface_
};
