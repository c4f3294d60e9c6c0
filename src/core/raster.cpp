// Core room. The raster: the row table's fill, the drawing primitives and the clear, addressing
// through the scene state's buffer size and row table. The primitives write only into the buffer
// they are handed and allocate nothing; a span or a segment is checked against the locked surface
// once, and only a segment that leaves the surface is walked pixel by pixel. One thread at a time
// (the scene's).
#include "core/raster.h"

#include <algorithm>
#include <cmath>

#include "core/surface.h"
#include "core/mathutil.h"
#include "core/scene.h"

namespace {

// Half-widths of the discs of radius 0 .. kDiscTableRadius, radius r's row i at
// DiscTable[r * (r + 1) / 2 + i]; pixels. Filled one radius at a time by DiscHalfWidths, main
// thread (and whichever single thread draws in the tests and tools).
int32_t DiscTable[(kDiscTableRadius + 1) * (kDiscTableRadius + 2) / 2];
// DiscTableReady[r]: radius r's rows of DiscTable are filled. Written by DiscHalfWidths.
bool DiscTableReady[kDiscTableRadius + 1];

// Rows 0 .. RowLimit() - 1 can be addressed.
inline int32_t RowLimit() { return std::clamp<int32_t>(Scene.BufferHeight, 0, kRowTableSize - 1); }
// Number of pixels the locked surface holds from the buffer pointer on.
inline int64_t PixelLimit() { return Scene.RowTable[RowLimit()]; }

// Writes the pixels RowTable[y] + lo .. RowTable[y] + hi (lo <= hi), clipped to the surface.
void Span(int64_t lo, int64_t hi, int32_t y, uint32_t* buf, uint32_t color) {
  if (static_cast<uint32_t>(y) >= static_cast<uint32_t>(RowLimit())) return;
  int64_t first = std::max<int64_t>(Scene.RowTable[y] + lo, 0);
  int64_t last = std::min<int64_t>(Scene.RowTable[y] + hi, PixelLimit() - 1);
  if (first > last) return;
  uint32_t* p = buf + first;
  uint32_t* end = buf + last;
  while (p < end) *p++ = color;
  *p = color;
}

// Midpoint walk of a segment whose end-point box lies inside the surface: a plain pointer walk
// along the major axis u, the minor axis v moving by dv when the error passes the major
// length. kSteep: u is y and v is x.
template <bool kSteep>
void WalkInside(int64_t us, int64_t vs, int64_t ue, int64_t ve, uint32_t* buf, uint32_t color) {
  const int64_t d = ue - us;                // major length
  const int64_t a = 2 * std::abs(ve - vs);  // error added per major step
  const int64_t pitch = Scene.RowTable[1];
  const int64_t majorStep = kSteep ? pitch : 1;
  const int64_t minorStep = (kSteep ? 1 : pitch) * (ve > vs ? 1 : -1);
  uint32_t* p = buf + Scene.RowTable[kSteep ? us : vs] + (kSteep ? vs : us);
  int64_t err = 0;
  *p = color;
  for (int64_t t = 0; t < d; ++t) {
    p += majorStep;
    err += a;
    if (err > d) {
      p += minorStep;
      err -= 2 * d;
    }
    *p = color;
  }
}

// The same walk for a segment that leaves the surface. Only major positions inside the
// surface's rows (steep) or columns (flat) can hold a pixel: it jumps straight to the first of
// them, then tests each pixel, so even end points at the far ends of 32 bits finish at once.
template <bool kSteep>
void WalkClipped(int64_t us, int64_t vs, int64_t ue, int64_t ve, uint32_t* buf, uint32_t color) {
  const int64_t d = ue - us;
  const int64_t a = 2 * std::abs(ve - vs);
  const int64_t dv = ve > vs ? 1 : -1;
  const int32_t limit = RowLimit();
  const int64_t pixels = PixelLimit();
  if (limit == 0) return;
  const int64_t umin = kSteep ? 0 : -static_cast<int64_t>(Scene.RowTable[limit - 1]);
  const int64_t umax = kSteep ? limit - 1 : pixels - 1;
  const int64_t t0 = std::max<int64_t>(0, umin - us);
  const int64_t t1 = std::min<int64_t>(d, umax - us);
  if (t0 > t1) return;
  // After t steps the minor axis has moved k times: every step when a > 2d, otherwise
  // ceil((t*a - d) / 2d) times, which keeps the error in (-d, d].
  __int128 k = 0, err = 0;
  if (t0 > 0) {
    const __int128 ta = static_cast<__int128>(t0) * a;
    if (a > 2 * d) {
      k = t0;
    } else if (ta > d) {
      k = (ta - d + 2 * d - 1) / (2 * d);
    }
    err = ta - k * 2 * d;
  }
  int64_t v = vs + static_cast<int64_t>(k) * dv;
  for (int64_t t = t0;; ++t) {
    const int64_t x = kSteep ? v : us + t, y = kSteep ? us + t : v;
    if (y >= 0 && y < limit) {
      const int64_t index = Scene.RowTable[y] + x;
      if (index >= 0 && index < pixels) buf[index] = color;
    }
    if (t == t1) break;
    err += a;
    if (err > d) {
      v += dv;
      err -= 2 * d;
    }
  }
}

// A segment from (us, vs) to (ue, ve) along its major axis u (us <= ue): the pointer walk when
// the box of its end points lies inside the surface, the clipped walk otherwise.
template <bool kSteep>
void Walk(int64_t us, int64_t vs, int64_t ue, int64_t ve, uint32_t* buf, uint32_t color) {
  const int64_t ylo = kSteep ? us : std::min(vs, ve), yhi = kSteep ? ue : std::max(vs, ve);
  const int64_t xlo = kSteep ? std::min(vs, ve) : us, xhi = kSteep ? std::max(vs, ve) : ue;
  if (BoxInside(xlo, ylo, xhi, yhi))
    WalkInside<kSteep>(us, vs, ue, ve, buf, color);
  else
    WalkClipped<kSteep>(us, vs, ue, ve, buf, color);
}

// Writes `count` pixels from p on: the run of a disc row that lies inside the surface.
inline void Run(uint32_t* p, int64_t count, uint32_t color) {
  for (int64_t k = 0; k < count; ++k) p[k] = color;
}

}  // namespace

bool BoxInside(int64_t xlo, int64_t ylo, int64_t xhi, int64_t yhi) {
  // Rows are laid out one after the other, so the box's first and last pixels bound the rest.
  return ylo >= 0 && yhi < RowLimit() && Scene.RowTable[ylo] + xlo >= 0 &&
         Scene.RowTable[yhi] + xhi < PixelLimit();
}

void FillRowTable(int32_t pitchBytes) {
  const uint32_t pitch = static_cast<uint32_t>(pitchBytes) >> 2;
  uint32_t row = 0;
  for (int k = 0; k < kRowTableSize; ++k, row += pitch)
    Scene.RowTable[k] = static_cast<int32_t>(row);
}

void PutPixel(int32_t x, int32_t y, uint32_t* buf, uint32_t color) {
  if (static_cast<uint32_t>(y) >= static_cast<uint32_t>(RowLimit())) return;
  const int64_t index = static_cast<int64_t>(Scene.RowTable[y]) + x;
  if (index >= 0 && index < PixelLimit()) buf[index] = color;
}

uint32_t GetPixel(int32_t x, int32_t y, uint32_t* buf) {
  if (static_cast<uint32_t>(y) >= static_cast<uint32_t>(RowLimit())) return 0;
  const int64_t index = static_cast<int64_t>(Scene.RowTable[y]) + x;
  return index >= 0 && index < PixelLimit() ? buf[index] : 0;
}

void HLine(int32_t x1, int32_t y, int32_t x2, uint32_t* buf, uint32_t color) {
  Span(std::min(x1, x2), std::max(x1, x2), y, buf, color);
}

void VLine(int32_t x, int32_t y1, int32_t y2, uint32_t* buf, uint32_t color) {
  const int32_t lo = std::max(std::min(y1, y2), 0);
  const int32_t hi = std::min(std::max(y1, y2), RowLimit() - 1);
  if (lo > hi) return;
  const int32_t pitch = Scene.RowTable[1];
  if (x >= 0 && x < pitch) {  // every row of the column is inside the surface
    uint32_t* p = buf + Scene.RowTable[lo] + x;
    for (int32_t y = lo; y < hi; ++y) {
      *p = color;
      p += pitch;
    }
    *p = color;
    return;
  }
  for (int32_t y = lo; y <= hi; ++y) {  // the column wraps into neighbouring rows: test each pixel
    const int64_t index = static_cast<int64_t>(Scene.RowTable[y]) + x;
    if (index >= 0 && index < PixelLimit()) buf[index] = color;
  }
}

void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t* buf, uint32_t color) {
  if (y1 == y2)
    HLine(x1, y1, x2, buf, color);
  else if (x1 == x2)
    VLine(x1, y1, y2, buf, color);
  else
    LineSlope(x1, y1, x2, y2, buf, color);
}

void LineSlope(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t* buf, uint32_t color) {
  // The slope in 16.16 fixed point; 64-bit so that it cannot overflow (for segments shorter
  // than 32768 pixels it is the 32-bit figure).
  const int64_t ady = std::abs(static_cast<int64_t>(y1) - y2);
  const int64_t adx = std::abs(static_cast<int64_t>(x1) - x2);
  const int64_t s = (ady << 16) / adx;
  if (s > 0x10000)
    LineSteep(x1, y1, x2, y2, buf, color);
  else
    LineFlat(x1, y1, x2, y2, buf, color);
}

void LineFlat(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t* buf, uint32_t color) {
  if (x1 > x2)
    Walk<false>(x2, y2, x1, y1, buf, color);
  else
    Walk<false>(x1, y1, x2, y2, buf, color);
}

void LineSteep(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t* buf, uint32_t color) {
  if (y1 > y2)
    Walk<true>(y2, x2, y1, x1, buf, color);
  else
    Walk<true>(y1, x1, y2, x2, buf, color);
}

int64_t DiscHalfWidth(int32_t r, int64_t i) {
  const long double r2 = static_cast<long double>(static_cast<int64_t>(r) * r);
  return Round(std::sqrt(r2 - static_cast<long double>(i * i)));
}

const int32_t* DiscHalfWidths(int32_t r) {
  if (r < 0 || r > kDiscTableRadius) return nullptr;
  int32_t* widths = DiscTable + r * (r + 1) / 2;
  if (!DiscTableReady[r]) {
    for (int32_t i = 0; i <= r; ++i) widths[i] = static_cast<int32_t>(DiscHalfWidth(r, i));
    DiscTableReady[r] = true;
  }
  return widths;
}

void FillCircle(int32_t cx, int32_t cy, int32_t r, uint32_t* buf, uint32_t color) {
  if (r < 0) return;
  const int32_t* widths = DiscHalfWidths(r);
  const int64_t x = cx, y = cy;
  if (widths && BoxInside(x - r, y - r, x + r, y + r)) {
    // The whole disc lies inside the surface: each row is a plain run, taken from the top row
    // down (one colour, so the order of the rows shows nowhere).
    for (int32_t k = -r; k <= r; ++k) {
      const int64_t h = widths[k < 0 ? -k : k];
      Run(buf + Scene.RowTable[cy + k] + (x - h), 2 * h + 1, color);
    }
    return;
  }
  // Each pair of rows cy + i and cy - i has the half-width h; only rows inside the surface can
  // hold a pixel, so each half of the disc walks just those.
  const int64_t limit = RowLimit();
  for (int64_t i = std::max<int64_t>(0, -y); i <= std::min<int64_t>(r, limit - 1 - y); ++i) {
    const int64_t h = widths ? widths[i] : DiscHalfWidth(r, i);
    Span(x - h, x + h, static_cast<int32_t>(y + i), buf, color);
  }
  for (int64_t i = std::max<int64_t>(0, y - limit + 1); i <= std::min<int64_t>(r, y); ++i) {
    const int64_t h = widths ? widths[i] : DiscHalfWidth(r, i);
    Span(x - h, x + h, static_cast<int32_t>(y - i), buf, color);
  }
}

void ClearSurface(uint32_t color, TBackBuffer* surface) {
  if (surface) surface->FillPixels(color);
}
