// Core room. Everything that touches pixels: the back buffer's geometry, the row table, the integer
// span / line / disc primitives and the whole-surface clear. The scene and the font draw through
// the primitives; the clear goes through the surface the scene is handed. Knows no window or
// display.
//
// Addressing: pixel (x, y) of a buffer `buf` (the locked surface's pixel (0, 0), in 32-bit
// units) is buf[RowTable[y] + x], the buffer's size and row table being the scene state's
// (Scene.BufferHeight, Scene.RowTable in scene.h). The primitives do not clip coordinates, but no
// read or write ever leaves the locked surface: a pixel is touched exactly when
// 0 <= y < BufferHeight and its index RowTable[y] + x lies inside the surface's BufferHeight rows
// (so an x past the left or right edge of a row lands in the neighbouring row). Other writes are
// dropped; other reads give black.
#pragma once
#include <cstdint>

class TBackBuffer;

// Rows the row table holds: 0 .. 1200.
constexpr int kRowTableSize = 1201;

// Fills Scene.RowTable from a pitch in bytes: RowTable[k] = k * (pitchBytes / 4).
void FillRowTable(int32_t pitchBytes);

void PutPixel(int32_t x, int32_t y, uint32_t* buf, uint32_t color);
uint32_t GetPixel(int32_t x, int32_t y, uint32_t* buf);
// Fills row y from min(x1, x2) to max(x1, x2) inclusive.
void HLine(int32_t x1, int32_t y, int32_t x2, uint32_t* buf, uint32_t color);
// Fills column x from min(y1, y2) to max(y1, y2) inclusive.
void VLine(int32_t x, int32_t y1, int32_t y2, uint32_t* buf, uint32_t color);
// A segment with both end points: a span when it is level or upright, else LineSlope.
void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t* buf, uint32_t color);
// Picks x-major (LineFlat) or y-major (LineSteep) stepping. Only for x1 != x2 and y1 != y2 (Line
// sends level and upright segments to the spans).
void LineSlope(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t* buf, uint32_t color);
// Midpoint stepping along x; the row changes when the error passes dx (strictly).
void LineFlat(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t* buf, uint32_t color);
// Midpoint stepping along y; the column changes when the error passes dy (strictly).
void LineSteep(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t* buf, uint32_t color);
// Half-width of rows cy + i and cy - i of a disc of radius r: Round(sqrt(r^2 - i^2)). Shared by
// the disc and the balls' outline.
int64_t DiscHalfWidth(int32_t r, int64_t i);
// Largest radius whose half-widths are kept in a table.
constexpr int32_t kDiscTableRadius = 64;
// DiscHalfWidth(r, 0) .. DiscHalfWidth(r, r) from a table that is filled the first time r is
// asked for; null when r is outside 0 .. kDiscTableRadius.
const int32_t* DiscHalfWidths(int32_t r);
// True when every pixel (x, y) with xlo <= x <= xhi and ylo <= y <= yhi lands inside the locked
// surface, so that it may be read and written as buf[RowTable[y] + x] with no further test.
bool BoxInside(int64_t xlo, int64_t ylo, int64_t xhi, int64_t yhi);
// Filled disc as horizontal spans; r < 0 draws nothing, r = 0 the centre pixel.
void FillCircle(int32_t cx, int32_t cy, int32_t r, uint32_t* buf, uint32_t color);

// Fills the whole surface with one colour (nothing for a null surface; the result is not
// examined).
void ClearSurface(uint32_t color, TBackBuffer* surface);
