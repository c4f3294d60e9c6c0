// Area-averaging downscale for the icon tool and its tests (see boxfilter.h).
#include "boxfilter.h"

#include <algorithm>

std::vector<uint32_t> BoxDownscale(const uint32_t* pixels, int32_t pitch, int32_t left, int32_t top,
                                   int32_t size, int32_t out) {
  std::vector<uint32_t> result(static_cast<size_t>(out) * out);
  // Measured in units of 1/out source pixel: source pixel p spans [p * out, (p + 1) * out) and
  // output pixel i spans [i * size, (i + 1) * size), so every overlap is a whole number.
  const uint64_t area = static_cast<uint64_t>(size) * size;
  for (int32_t j = 0; j < out; ++j) {
    const int64_t y0 = static_cast<int64_t>(j) * size, y1 = y0 + size;
    for (int32_t i = 0; i < out; ++i) {
      const int64_t x0 = static_cast<int64_t>(i) * size, x1 = x0 + size;
      uint64_t sum[3] = {0, 0, 0};
      for (int64_t py = y0 / out; py * out < y1; ++py) {
        const uint64_t wy = std::min(y1, (py + 1) * out) - std::max(y0, py * out);
        const uint32_t* row = pixels + (top + py) * pitch + left;
        for (int64_t px = x0 / out; px * out < x1; ++px) {
          const uint64_t w = wy * (std::min(x1, (px + 1) * out) - std::max(x0, px * out));
          const uint32_t c = row[px];
          sum[0] += w * ((c >> 16) & 0xFF);
          sum[1] += w * ((c >> 8) & 0xFF);
          sum[2] += w * (c & 0xFF);
        }
      }
      uint32_t c = 0;
      for (uint64_t s : sum) c = (c << 8) | static_cast<uint32_t>((s + area / 2) / area);
      result[static_cast<size_t>(j) * out + i] = c;
    }
  }
  return result;
}
