// System room. A picture's placement in a window and the CPU's nearest-pixel scaling, the
// arithmetic every presenter backend shares. No window system; any thread (a scaler is used by one
// thread at a time).
#pragma once
#include <cstdint>
#include <vector>

// Where a picture of width x height lands in a drawable of outW x outH: the largest area of
// the same shape that fits, centred (an odd spare pixel goes right or below). With
// `wholeFactor` the largest whole multiple of the picture that fits instead, when there is one
// (a drawable smaller than the picture gets the largest fit).
struct TPlacement {
  int32_t X, Y, W, H;
};
TPlacement PlacePicture(int32_t width, int32_t height, int32_t outW, int32_t outH,
                        bool wholeFactor = false);

// Nearest-pixel scaling from w x h to outW x outH that writes every output pixel once: output
// pixel (x, y) is source pixel ((2x + 1) w / 2 outW, (2y + 1) h / 2 outH), the one under its
// centre. An output row whose source row is the one above's is a copy of that row; a whole
// factor repeats each pixel, and an enlargement by less than 4 writes each source pixel a few
// times and moves on by the number of output pixels it covers, instead of looking each output
// pixel up. Pitches in bytes.
class TScaler {
 public:
  void Scale(const uint32_t* src, int32_t srcPitch, int32_t w, int32_t h, uint32_t* dst,
             int32_t dstPitch, int32_t outW, int32_t outH);

 private:
  void Prepare(int32_t w, int32_t h, int32_t outW, int32_t outH);
  std::vector<int32_t> columns_, rows_;  // source column of each output column, row of each row
  std::vector<int32_t> covers_;          // output columns each source column covers
  int32_t widest_ = 0;                   // the largest of covers_
  int32_t w_ = 0, h_ = 0, outW_ = 0, outH_ = 0;  // the sizes the maps are for
};
