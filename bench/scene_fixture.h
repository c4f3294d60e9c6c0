// The bench programs' view of the program's scene (set up with the scene's own StartScene; a copy
// of the scene state draws the same frame again): the geometry of what a frame draws (field spans,
// disc rows and outline, the scroller's glyph strokes with the font's own end-point rounding), used
// by the SDL peer and to count pixels.
#pragma once
#include <cstdint>
#include <vector>

#include "core/raster.h"
#include "core/scene.h"

// Draws frames until Scene.FrameCount == frame.
void AdvanceTo(int64_t frame);

// A stroke as Line receives it.
struct TSegment {
  int32_t x1, y1, x2, y2;
};
// The strokes DrawChar(x, y, ch, xscale, yscale, ...) hands to Line, in its order.
void GlyphSegments(int32_t x, int32_t y, uint8_t ch, double xscale, double yscale,
                   std::vector<TSegment>* out);
// The strokes DrawScroller draws on frame `frame`, with the scroller moved down by `dy`.
void ScrollerSegments(int64_t frame, int32_t dy, std::vector<TSegment>* out);
// Pixels a stroke writes: the longer side plus one.
int64_t SegmentWrites(const TSegment& s);

// Last i of the outline's eighth: Round(r / sqrt 2).
int64_t OutlineSteps(int32_t r);
// Pixel writes of CircleHit plus FillCircle for a disc wholly inside the buffer.
int64_t DiscWrites(int32_t r);
// Pixel writes of DrawField.
int64_t FieldWrites();
