// Core room. The vector font: five-segment stroke glyphs on a grid two cells wide and three tall,
// drawn scaled with the raster's Line into the buffer it is handed. One thread at a time.
#pragma once
#include <cstdint>

// One stroke in grid units: x runs 0..2 to the right, y -1..2 downwards (0 is the middle line,
// 1 the bottom of capitals, 2 the bottom of descenders).
struct TGlyphSegment {
  int8_t x1, y1, x2, y2;
};
// Five strokes; a stroke whose ends are equal draws one pixel.
struct TGlyph {
  TGlyphSegment Segments[5];
};

extern const TGlyph UpperGlyphs[26];    // 'A'..'Z'
extern const TGlyph LowerGlyphs[26];    // 'a'..'z'
extern const TGlyph DigitGlyphs[10];    // '0'..'9'
extern const uint8_t SpecialChars[16];  // Windows-1252 bytes of the further characters
extern const TGlyph SpecialGlyphs[16];  // in the order of SpecialChars

// A stroke in pixels, as DrawChar hands it to Line.
struct TCharStroke {
  int32_t x1, y1, x2, y2;
};
// The five strokes DrawChar draws for `ch` with its grid point (0, 0) at (x, y); false (and no
// strokes) for a byte outside the font.
bool CharStrokes(int32_t x, int32_t y, uint8_t ch, double xscale, double yscale,
                 TCharStroke strokes[5]);
// The five strokes of every byte at one pair of scales, as offsets from the glyph origin (what
// CharStrokes gives for an origin of (0, 0), taken modulo 2^32): rounded once, drawn every frame.
// A stroke that repeats an earlier stroke of its glyph exactly (the glyphs fill their unused
// slots that way) would only write the same pixels again, so the table leaves it out.
struct TCharStrokeTable {
  uint8_t Count[256];           // strokes kept for each byte; 0 for bytes outside the font
  TCharStroke Strokes[256][5];  // the first Count[ch] entries are drawn, in glyph order
};
// Fills `table` for xscale and yscale.
void PrepareCharStrokes(double xscale, double yscale, TCharStrokeTable* table);
// Draws exactly what DrawChar(x, y, ch, xscale, yscale, color, buf) draws, for the scales
// `table` was prepared with.
void DrawPreparedChar(int32_t x, int32_t y, uint8_t ch, const TCharStrokeTable& table,
                      uint32_t color, uint32_t* buf);
// Draws `ch` with its grid point (0, 0) at (x, y), grid steps xscale wide and yscale / 2 tall
// (narrower for 'T' and '+', shorter for '+', '=' and 'e'). Bytes outside the font draw nothing.
void DrawChar(int32_t x, int32_t y, uint8_t ch, double xscale, double yscale, uint32_t color,
              uint32_t* buf);
// The first k with SpecialChars[k] == ch, or 0xFF when there is none.
uint8_t SpecialIndex(uint8_t ch);
