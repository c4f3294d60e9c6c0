// System room. Where a picture lands in a window and the CPU's nearest-pixel scaling; see
// placement.h. Pure arithmetic on memory it is handed; any thread, one scaler per thread.
#include "system/placement.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

TPlacement PlacePicture(int32_t width, int32_t height, int32_t outW, int32_t outH,
                        bool wholeFactor) {
  TPlacement at{0, 0, outW, outH};
  if (width <= 0 || height <= 0 || outW <= 0 || outH <= 0) return at;
  const int32_t factor = std::min(outW / width, outH / height);
  if (wholeFactor && factor >= 1) {
    at.W = width * factor;
    at.H = height * factor;
  } else if (static_cast<int64_t>(outW) * height <= static_cast<int64_t>(outH) * width) {
    // width-limited when outW / outH <= width / height; 64-bit products cannot overflow
    at.H = static_cast<int32_t>(static_cast<int64_t>(outW) * height / width);
  } else {
    at.W = static_cast<int32_t>(static_cast<int64_t>(outH) * width / height);
  }
  at.X = (outW - at.W) / 2;
  at.Y = (outH - at.H) / 2;
  return at;
}

void TScaler::Prepare(int32_t w, int32_t h, int32_t outW, int32_t outH) {
  if (w == w_ && h == h_ && outW == outW_ && outH == outH_) return;
  columns_.resize(static_cast<size_t>(outW));
  rows_.resize(static_cast<size_t>(outH));
  for (int32_t x = 0; x < outW; ++x)
    columns_[x] = static_cast<int32_t>((2 * static_cast<int64_t>(x) + 1) * w /
                                       (2 * static_cast<int64_t>(outW)));
  for (int32_t y = 0; y < outH; ++y)
    rows_[y] = static_cast<int32_t>((2 * static_cast<int64_t>(y) + 1) * h /
                                    (2 * static_cast<int64_t>(outH)));
  covers_.assign(static_cast<size_t>(w), 0);
  for (int32_t x = 0; x < outW; ++x) ++covers_[columns_[x]];
  widest_ = *std::max_element(covers_.begin(), covers_.end());
  w_ = w, h_ = h, outW_ = outW, outH_ = outH;
}

namespace {
// One output row of an enlargement: each source pixel written kWrites times from where the row
// has got to, which then moves on by the pixels it covers (at least one, at most kWrites), so
// the surplus is written over by the next pixel. The last pixel is written exactly, so nothing
// past the row's end is touched.
template <int kWrites>
void SpreadRow(const uint32_t* s, int32_t w, const int32_t* covers, uint32_t* d) {
  for (int32_t x = 0; x + 1 < w; ++x) {
    const uint32_t v = s[x];
    for (int k = 0; k < kWrites; ++k) d[k] = v;
    d += covers[x];
  }
  std::fill(d, d + covers[w - 1], s[w - 1]);
}
}  // namespace

void TScaler::Scale(const uint32_t* src, int32_t srcPitch, int32_t w, int32_t h, uint32_t* dst,
                    int32_t dstPitch, int32_t outW, int32_t outH) {
  if (w <= 0 || h <= 0 || outW <= 0 || outH <= 0) return;
  Prepare(w, h, outW, outH);
  const int32_t factor = outW % w == 0 ? outW / w : 0;  // each source pixel `factor` wide, or 0
  const size_t rowBytes = static_cast<size_t>(outW) * 4;
  auto out = [&](int32_t y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) +
                                       static_cast<ptrdiff_t>(y) * dstPitch);
  };
  for (int32_t y = 0; y < outH; ++y) {
    uint32_t* d = out(y);
    if (y > 0 && rows_[y] == rows_[y - 1]) {
      std::memcpy(d, out(y - 1), rowBytes);
      continue;
    }
    const auto* s = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(src) +
                                                      static_cast<ptrdiff_t>(rows_[y]) * srcPitch);
    if (factor == 1) {
      std::memcpy(d, s, rowBytes);
    } else if (factor == 2) {
      for (int32_t x = 0; x < w; ++x) d[2 * x] = d[2 * x + 1] = s[x];
    } else if (factor > 2) {
      for (int32_t x = 0; x < w; ++x, d += factor) std::fill(d, d + factor, s[x]);
    } else if (outW > w && widest_ <= 2) {
      SpreadRow<2>(s, w, covers_.data(), d);
    } else if (outW > w && widest_ <= 4) {
      SpreadRow<4>(s, w, covers_.data(), d);
    } else {
      const int32_t* columns = columns_.data();
      for (int32_t x = 0; x < outW; ++x) d[x] = s[columns[x]];
    }
  }
}
