// The SDL2-only peer renderer; see sdl_peer.h. Called by frame_bench.
#include "sdl_peer.h"

#include <SDL.h>

#include <cstdio>
#include <vector>

#include "core/mathutil.h"

namespace {
void SetColor(SDL_Renderer* renderer, uint32_t color) {
  SDL_SetRenderDrawColor(renderer, (color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF, 0xFF);
}

// One row or column run, as the program's HLine / VLine would draw it.
void Rect(SDL_Renderer* renderer, int x1, int y1, int x2, int y2) {
  // The ends are inclusive and may come in either order, so the smaller one is the origin and 1 is
  // added to each size: x from 0 to 799 is 800 wide.
  const SDL_Rect rect{x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, (x1 < x2 ? x2 - x1 : x1 - x2) + 1,
                      (y1 < y2 ? y2 - y1 : y1 - y2) + 1};
  SDL_RenderFillRect(renderer, &rect);
}

std::vector<TSegment> Strokes;  // the frame's text strokes, reused from frame to frame
}  // namespace

// The renderer goes first because it draws into the surface. The null tests cover an Open that
// failed or was never called.
TSdlPeer::~TSdlPeer() {
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
}

bool TSdlPeer::Open() {
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, SDL_PIXELFORMAT_RGB888);
  if (surface_) renderer_ = SDL_CreateSoftwareRenderer(surface_);
  if (!renderer_) std::fprintf(stderr, "sdl peer: %s\n", SDL_GetError());
  // A failed surface also leaves renderer_ null, so this one test covers both steps. A surface
  // without a renderer is left to the destructor.
  return renderer_ != nullptr;
}

void TSdlPeer::Draw(const TSceneState& state, bool field, bool balls, bool text) {
  SDL_Renderer* r = renderer_;
  SetColor(r, 0);
  SDL_RenderClear(r);
  if (field) {
    SetColor(r, 0xFFFFFF);
    // Row 149 gets one pixel at each side. By row 548 the spans are 0 to 399 and 400 to 799, which
    // meet just above the solid floor starting at 549.
    for (int i = 0; i <= 399; ++i) {
      Rect(r, 0, 149 + i, i, 149 + i);
      Rect(r, 799 - i, 149 + i, 799, 149 + i);
    }
    Rect(r, 0, 0, 799, 0);
    Rect(r, 0, 0, 0, 599);
    Rect(r, 799, 0, 799, 599);
    for (int y = 549; y <= 599; ++y) Rect(r, 0, y, 799, y);
  }
  if (balls) {
    for (const TBall& ball : state.Balls) {
      // Rounded once per ball, so outline and filled rows share the same integer centre.
      const int cx = static_cast<int>(Round(ball.X)), cy = static_cast<int>(Round(ball.Y));
      const int rad = ball.Radius;
      SetColor(r, ball.Color);
      const int64_t n = OutlineSteps(rad);
      // Only an eighth of the circle is computed; swapping and negating k and h mirrors it into
      // the other seven.
      for (int64_t i = 0; i <= n; ++i) {
        const int h = static_cast<int>(DiscHalfWidth(rad, i)), k = static_cast<int>(i);
        SDL_RenderDrawPoint(r, cx + k, cy + h);
        SDL_RenderDrawPoint(r, cx + h, cy + k);
        SDL_RenderDrawPoint(r, cx - k, cy + h);
        SDL_RenderDrawPoint(r, cx + h, cy - k);
        SDL_RenderDrawPoint(r, cx + k, cy - h);
        SDL_RenderDrawPoint(r, cx - h, cy + k);
        SDL_RenderDrawPoint(r, cx - k, cy - h);
        SDL_RenderDrawPoint(r, cx - h, cy - k);
      }
      // At i = 0 both rectangles are the centre row, the double write DiscWrites counts.
      for (int i = 0; i <= rad; ++i) {
        const int h = static_cast<int>(DiscHalfWidth(rad, i));
        Rect(r, cx - h, cy + i, cx + h, cy + i);
        Rect(r, cx - h, cy - i, cx + h, cy - i);
      }
    }
  }
  if (text) {
    SetColor(r, 0xFFFFFF);
    // ScrollerSegments appends, so without this the previous frame's strokes would be drawn again.
    Strokes.clear();
    ScrollerSegments(state.FrameCount, 0, &Strokes);
    for (const TSegment& s : Strokes) SDL_RenderDrawLine(r, s.x1, s.y1, s.x2, s.y2);
  }
  // SDL may queue render commands; Pixel reads the surface memory directly, so they must have been
  // carried out by then.
  SDL_RenderFlush(r);
}

// Needs a successful Open and a point inside 800 x 600. The pitch is in bytes, so it is divided by
// 4 to step in pixels, which also allows for padded rows.
uint32_t TSdlPeer::Pixel(int32_t x, int32_t y) const {
  return static_cast<const uint32_t*>(surface_->pixels)[y * (surface_->pitch / 4) + x];
}
