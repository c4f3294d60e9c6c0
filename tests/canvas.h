// Test fixture: a private pixel buffer with guard zones before and after it, set up as the
// raster's locked surface (buffer size and row table), so primitives can be run and read back.
#pragma once
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "core/raster.h"
#include "core/scene.h"

class Canvas {
 public:
  static constexpr uint32_t kGuardValue = 0xDEADBEEF;
  static constexpr size_t kGuard = 1 << 16;  // pixels of guard zone on each side

  explicit Canvas(int32_t width = 800, int32_t height = 600, int32_t pitch = 0)
      : width_(width),
        height_(height),
        pitch_(pitch ? pitch : width),
        storage_(kGuard * 2 + static_cast<size_t>(pitch_) * height_, kGuardValue) {
    Scene.BufferWidth = width_;
    Scene.BufferHeight = height_;
    FillRowTable(pitch_ * 4);
    Scene.NeedRowTable = false;
    std::fill(storage_.begin() + kGuard, storage_.end() - kGuard, 0u);
  }

  uint32_t* buf() { return storage_.data() + kGuard; }
  int32_t pitch() const { return pitch_; }
  uint32_t at(int32_t x, int32_t y) const {
    return storage_[kGuard + static_cast<size_t>(y) * pitch_ + x];
  }
  void Fill(uint32_t color) {
    std::fill(storage_.begin() + kGuard, storage_.end() - kGuard, color);
  }

  // Every pixel of the surface (including the part of each row past the width) that holds
  // `color`, as (x, y) with x < pitch.
  std::set<std::pair<int, int>> PixelsOf(uint32_t color) const {
    std::set<std::pair<int, int>> out;
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < pitch_; ++x)
        if (at(x, y) == color) out.insert({x, y});
    return out;
  }
  size_t CountOf(uint32_t color) const { return PixelsOf(color).size(); }

  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (storage_[i] != kGuardValue || storage_[storage_.size() - 1 - i] != kGuardValue)
        return false;
    return true;
  }

 private:
  int32_t width_, height_, pitch_;
  std::vector<uint32_t> storage_;
};

using PixelSet = std::set<std::pair<int, int>>;
