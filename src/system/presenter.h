// System room. The present: how a picture of the program's gets into a window. TPresenter is what
// a window's pictures go through; MakePresenter chooses the backend for a window, asking each of
// the backends listed in src/system/CMakeLists.txt in turn (presenterchoice.cpp). A backend is one
// file, presenter_NAME.cpp, defining MakeNAMEPresenter; it places pictures with PlacePicture
// (placement.h). The one backend now is SDL2's (presenter_sdl.cpp). Main thread.
#pragma once
#include <cstdint>
#include <memory>

struct SDL_Window;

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

// Makes the presenter of `window` with the first backend that takes it. Each backend is a file
// presenter_NAME.cpp with a factory
//   std::unique_ptr<TPresenter> MakeNAMEPresenter(SDL_Window* window);
// that gives the presenter of `window` (its renderer made before the window is first shown, so
// that a renderer that needs a window of another kind can still make it), or null when it cannot,
// or should not, show pictures there; src/system/CMakeLists.txt lists the backends in the order
// they are asked. SDL2's (presenter_sdl.cpp) uses the renderer SDL_RENDER_DRIVER names when it
// names one ("software": the window's image), else an accelerated renderer unless there is no GPU
// behind it, else the window's image; an empty or unknown SDL_RENDER_DRIVER is said once on stderr
// and the usual choice made. Null when no backend can show pictures.
std::unique_ptr<TPresenter> MakePresenter(SDL_Window* window);
