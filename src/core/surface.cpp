// Core room. The core's memory surface: plain pixels in a vector, filled and locked by the scene.
// See surface.h.
#include "core/surface.h"

#include <algorithm>
#include <cstring>

int FailNextLocks = 0;  // test hook: number of coming LockPixels to fail; written by tests only

TMemorySurface::TMemorySurface(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return;
  pixels_.assign(static_cast<size_t>(width) * height, 0u);
  width_ = width;
  height_ = height;
}

bool TMemorySurface::FillPixels(uint32_t color) {
  if (pixels_.empty()) return false;
  // A plain fill keeps the pixels in the cache for the drawing that follows.
  if (color == 0)
    std::memset(pixels_.data(), 0, pixels_.size() * sizeof(uint32_t));
  else
    std::fill(pixels_.begin(), pixels_.end(), color);
  return true;
}

bool TMemorySurface::LockPixels(TPixelDesc* desc) {
  desc->Pixels = nullptr;
  if (pixels_.empty() || locked_) return false;
  if (FailNextLocks > 0) {
    --FailNextLocks;
    return false;
  }
  locked_ = true;
  desc->Pixels = pixels_.data();
  desc->PitchBytes = static_cast<int32_t>(width_ * 4);
  desc->Width = width_;
  desc->Height = height_;
  return true;
}

bool TMemorySurface::UnlockPixels() {
  if (!locked_) return false;
  locked_ = false;
  return true;
}
