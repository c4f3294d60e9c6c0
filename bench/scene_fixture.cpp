// Scene set-up and frame geometry for the bench programs; see scene_fixture.h. Linked into every
// bench program.
#include "scene_fixture.h"

#include <cmath>
#include <cstdlib>

#include "core/surface.h"
#include "core/mathutil.h"
#include "core/random.h"
#include "core/polychar.h"
#include "core/raster.h"

// Goes forward only: if FrameCount has already reached the frame, nothing is drawn.
void AdvanceTo(int64_t frame) {
  while (Scene.FrameCount < frame) RenderFrame();
}

void GlyphSegments(int32_t x, int32_t y, uint8_t ch, double xscale, double yscale,
                   std::vector<TSegment>* out) {
  TCharStroke strokes[5];
  if (!CharStrokes(x, y, ch, xscale, yscale, strokes)) return;
  // Appends all five strokes or, when CharStrokes returns false, none.
  for (const TCharStroke& s : strokes) out->push_back({s.x1, s.y1, s.x2, s.y2});
}

void ScrollerSegments(int64_t frame, int32_t dy, std::vector<TSegment>* out) {
  for (int i = 0; i <= 30; ++i) {
    uint8_t ch;
    int32_t x;
    // The first cell refused ends the whole walk. Strokes are appended to what the list already
    // holds, so callers clear it when they want one frame.
    if (!ScrollerCell(frame, i, &ch, &x)) return;
    GlyphSegments(x, 30 + dy, ch, 15.0, 40.0, out);
  }
}

int64_t SegmentWrites(const TSegment& s) {
  // Widened before subtracting, so far-apart end points cannot overflow 32 bits.
  const int64_t dx = std::llabs(static_cast<int64_t>(s.x2) - s.x1);
  const int64_t dy = std::llabs(static_cast<int64_t>(s.y2) - s.y1);
  // For (0, 0) to (799, 300) this is 799 + 1 = 800; a single point gives 1.
  return (dx > dy ? dx : dy) + 1;
}

int64_t OutlineSteps(int32_t r) { return Round(r * 0.70710678118654752L); }

int64_t DiscWrites(int32_t r) {
  // Eight mirrored points per step, with step 0 included: r = 20 has last step 14, so 8 x 15 =
  // 120.
  int64_t writes = 8 * (OutlineSteps(r) + 1);
  for (int64_t i = 0; i <= r; ++i) writes += 2 * (2 * DiscHalfWidth(r, i) + 1);
  return writes;
}

int64_t FieldWrites() {
  int64_t writes = 0;
  // The two diagonal-edged halves add up to 400 x 401 = 160400; the borders and the 51 floor rows
  // bring the total to 203200.
  for (int64_t i = 0; i <= 399; ++i) writes += 2 * (i + 1);
  writes += 800 + 2 * 600 + 51 * 800;
  return writes;
}
