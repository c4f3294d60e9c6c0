// Core room. The surfaces a frame is drawn into, as the scene sees them: something that can be
// filled with one colour and locked for its pixels. The core's own memory surface serves the
// offline renderer, the icon tool, the tests and the benchmarks; a shell may hand the scene a
// surface of its own (the desktop's lends the memory it shows). One thread at a time.
#pragma once
#include <cstdint>
#include <vector>

// What a lock hands back: pixel (0, 0) as 32-bit 0x00RRGGBB words, the row length in bytes and
// the size in pixels.
struct TPixelDesc {
  uint32_t* Pixels = nullptr;
  int32_t PitchBytes = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;
};

// A surface the scene can draw into. Calls that can fail return false; a failed lock leaves
// desc->Pixels null.
class TBackBuffer {
 public:
  virtual ~TBackBuffer() = default;
  // The whole surface becomes `color`.
  virtual bool FillPixels(uint32_t color) = 0;
  virtual bool LockPixels(TPixelDesc* desc) = 0;
  virtual bool UnlockPixels() = 0;
};

// Off-screen pixels in memory of the core's own, rows packed (pitch = width x 4 bytes).
class TMemorySurface final : public TBackBuffer {
 public:
  // A surface of width x height pixels, black; Valid() is false when the size is 0 or larger
  // than 16384 either way.
  TMemorySurface(uint32_t width, uint32_t height);
  bool Valid() const { return !pixels_.empty(); }
  bool FillPixels(uint32_t color) override;
  bool LockPixels(TPixelDesc* desc) override;
  bool UnlockPixels() override;

 private:
  std::vector<uint32_t> pixels_;
  uint32_t width_ = 0, height_ = 0;
  bool locked_ = false;
};

// Test hook: while > 0, every LockPixels of a memory surface fails (a lost surface) and the
// count goes down by one. Set only by tests.
extern int FailNextLocks;
