// System room. The present: how a picture of the program's gets into a window on SDL2. Owns the
// choice of renderer, the memory a frame is drawn into when it can be the memory that is shown, the
// placement in the window (largest fit or, asked for, the largest whole factor, centred, black bars
// around) and the scaling. Where the window system has no GPU the picture goes into the window's
// own image (SDL_GetWindowSurface), drawn there directly at 1 x and scaled into it by the CPU
// otherwise; with a GPU an accelerated renderer shows a streaming texture the frame is drawn into
// and scales it. Another backend is another implementation of TPresenter and its MakePresenter.
// Main thread.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

struct SDL_Window;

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

// What shows the program's pictures in one window: made by MakePresenter and owned by its maker
// (the display), which frees it before the window goes. Main thread.
class TPresenter {
 public:
  virtual ~TPresenter() = default;
  // What it presents with: "window surface" or the SDL renderer's name ("opengl", ...). For
  // diagnostics, tests and benchmarks.
  virtual const char* Name() const = 0;
  // Whether pictures are placed at the largest whole factor (--integer-scale).
  virtual void SetWholeFactorPlacement(bool whole) = 0;
  // Lends the memory the next picture of width x height is to be drawn into: the window's image
  // when it is exactly that size, the locked streaming texture on a renderer, the presenter's
  // own memory otherwise; rows of width pixels, *pitch bytes apart (always width x 4). The
  // picture stays there, for ShowLentPicture, until the next lend. ReturnPicture ends the
  // drawing.
  virtual bool LendPicture(int32_t width, int32_t height, uint32_t** pixels, int32_t* pitch) = 0;
  virtual void ReturnPicture() = 0;
  // Shows the picture last drawn into lent memory, placed and scaled as PlacePicture says.
  virtual bool ShowLentPicture() = 0;
  // Shows width x height pixels held elsewhere (rows `pitch` bytes apart) the same way.
  virtual bool ShowPicture(const uint32_t* pixels, int32_t pitch, int32_t width,
                           int32_t height) = 0;
  // Fills the whole window with one colour 0x00RRGGBB and shows it; a lent picture is kept.
  virtual bool FillWindow(uint32_t color) = 0;
};

// Makes the presenter of `window` (its renderer, before the window is first shown, so that a
// renderer that needs a window of another kind can still make it): the one SDL_RENDER_DRIVER
// names when it names one ("software": the window's image), else an accelerated renderer unless
// there is no GPU behind it, else the window's image. An empty or unknown SDL_RENDER_DRIVER is
// said once on stderr and the usual choice made. Null when nothing can show pictures.
std::unique_ptr<TPresenter> MakePresenter(SDL_Window* window);
