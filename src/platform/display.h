// Platform room. The display device and its surfaces on SDL2: the back surface every frame is drawn
// into (on a device with a window it lends the memory the window's picture is shown from, see
// system/presenter.h), the primary surface (the window's picture), colour fills, locks, copies, the
// full-screen mode switch and the desktop-mode full-screen, and the present of the back surface.
// Main thread; the scene draws into the back surface through its TBackBuffer side. The records
// carry only the fields the program reads.
#pragma once
#include <cstdint>
#include <memory>

#include "core/surface.h"
#include "system/presenter.h"

struct SDL_Surface;
struct SDL_Window;

// Surface description: what CreateSurface is asked for, what Lock hands back and what
// GetDisplayMode reports.
constexpr uint32_t DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x200;
struct TSurfaceDesc {
  uint32_t dwHeight = 0;  // pixels; asked for by CreateSurface, filled by Lock
  uint32_t dwWidth = 0;
  int32_t lPitch = 0;          // bytes per row, filled by Lock
  void* lpSurface = nullptr;   // pixel (0, 0), filled by Lock
  uint32_t dwRGBBitCount = 0;  // bits per pixel, filled by GetDisplayMode
  uint32_t dwCaps = 0;         // DDSCAPS_* wanted from CreateSurface
};

// Colour fill parameters.
struct TBltFX {
  uint32_t dwFillColor = 0;  // pixel value 0x00RRGGBB
};
constexpr uint32_t DDBLT_COLORFILL = 0x00000400;

class TDisplay;

// A surface: off-screen pixels in the 32-bit 0x00RRGGBB layout, or the window's content.
// Calls that can fail return false. The off-screen kind is what the scene draws every frame into:
// made by a device with a window it is the picture the window shows (each lock lends the memory
// shown: the window's image or the renderer's texture, see LendPicture; the picture stays there
// for the next present), made by a device without one it is memory of its own.
class TSurface final : public TBackBuffer {
 public:
  ~TSurface() override;
  TSurface(const TSurface&) = delete;
  TSurface& operator=(const TSurface&) = delete;

  // Fills the whole surface with fx.dwFillColor when flags hold DDBLT_COLORFILL (the only kind
  // of blit the program makes).
  bool Blt(uint32_t flags, const TBltFX& fx);
  // Gives the pixels in desc->lpSurface, the size and the row length in desc->lPitch (bytes);
  // only an off-screen surface can be locked. On failure desc->lpSurface is null. What was in a
  // lent surface before the lock is not kept: every pixel is to be written.
  bool Lock(TSurfaceDesc* desc);
  bool Unlock();

  // The scene's view: a colour fill, and Lock / Unlock in its terms.
  bool FillPixels(uint32_t color) override;
  bool LockPixels(TPixelDesc* desc) override;
  bool UnlockPixels() override { return Unlock(); }

 private:
  friend class TDisplay;
  TSurface() = default;
  SDL_Surface* memory_ = nullptr;    // off-screen pixels of its own; null for the other kinds
  TDisplay* device_ = nullptr;       // device whose window the surface shows or lends from
  bool primary_ = false;             // the window's content
  uint32_t width_ = 0, height_ = 0;  // size of a lent off-screen surface
  bool locked_ = false;
  // The presenter a lent off-screen surface is lent by; null for the other kinds.
  TPresenter* Lender() const;
};

// The display device: binds to the form's window, reads and sets the display mode, creates
// surfaces. Off-screen surfaces need no window and no video system.
class TDisplay {
 public:
  TDisplay() = default;
  ~TDisplay();
  TDisplay(const TDisplay&) = delete;
  TDisplay& operator=(const TDisplay&) = delete;

  // The desktop mode of the display the window is on (or the first display): size and
  // dwRGBBitCount as bits per pixel (4-byte formats count as 32, RGB565 as 16, packed
  // 24-bit as 24).
  bool GetDisplayMode(TSurfaceDesc* desc);
  // Switches the window's display to width x height x bpp at `refresh` Hz (a mode whose rate is
  // not reported counts as 60) and makes the window full-screen. False when not possible, and
  // where the mode would only be faked by scaling the picture to the desktop's mode (Wayland,
  // Xwayland), which would stretch it out of shape.
  bool SetDisplayMode(uint32_t width, uint32_t height, uint32_t bpp, uint32_t refresh);
  // Gives the desktop mode back (leaves full-screen of either kind).
  bool RestoreDisplayMode();
  // Full-screen at the desktop's own mode, the picture scaled into it; used where the 800 x 600
  // mode cannot be had and for Alt+Enter. False when the window system refuses.
  bool SetDesktopFullScreen();
  // True while the window covers its display (after SetDisplayMode or SetDesktopFullScreen).
  bool FullScreen() const { return fullScreen_; }
  // The display the full-screen window covers, once the window system has placed it (waits up
  // to half a second for the window to cover one): a desktop may choose another display than
  // the one asked for (Xwayland leaves that to the compositor). -1 when it cannot be told.
  int FullScreenDisplay();
  // Places the picture at the largest whole factor that fits (--integer-scale) instead of the
  // largest fit.
  void SetIntegerScale(bool whole);
  // Creates the primary surface (DDSCAPS_PRIMARYSURFACE) or an off-screen surface of
  // dwWidth x dwHeight (DDSCAPS_OFFSCREENPLAIN; lent from the window's picture when the device
  // has a window). *surface is null on failure.
  bool CreateSurface(const TSurfaceDesc& desc, TSurface** surface);

  // Shows width x height pixels from (0, 0) of `src` (a surface of this device or an off-screen
  // one of another) in the window: scaled to the largest area of the same shape that fits the
  // window's drawable (or the largest whole factor, after SetIntegerScale), centred, black
  // around it. A whole-number factor shows every pixel as an exact N x N block; other factors
  // are filtered smoothly by an accelerated renderer and take the nearest pixel otherwise. The
  // presenter is made on first use when it could not be made with the device.
  bool Present(TSurface* src, int32_t width, int32_t height);
  // What the window's presenter presents with (TPresenter::Name); "" without one.
  const char* PresenterName() const { return presenter_ ? presenter_->Name() : ""; }

 private:
  friend void DirectDrawCreateEx(SDL_Window* window, TDisplay** dd);
  friend class TSurface;
  TPresenter* Presenter();        // made on first use; null when nothing can show pictures
  SDL_Window* window_ = nullptr;  // the form's window the device shows in; null when offline
  std::unique_ptr<TPresenter> presenter_;  // shows the window's pictures; null when offline
  bool wholeFactor_ = false;               // SetIntegerScale's choice, for a presenter made later
  bool modeSet_ = false;                   // true while the display runs the mode we switched to
  bool fullScreen_ = false;                // true while the window is full-screen (either kind)
  int savedX_ = 0, savedY_ = 0, savedW_ = 0, savedH_ = 0;  // window place before full-screen
};

// Creates the display device for `window` into *dd (null window: off-screen surfaces only) and,
// with a window, the presenter that shows its pictures (system/presenter.h), before the window
// is first shown, so that a renderer that needs a window of another kind can still make it.
void DirectDrawCreateEx(SDL_Window* window, TDisplay** dd);

// Leaves the window's placement to the window manager (the form's default position).
void LetWindowManagerPlace(SDL_Window* window);

// Shows width x height pixels of the back surface through `device`, full-screen or not
// (TDisplay::Present). Results are not examined.
void PresentFrame(TDisplay* device, TSurface* back, int32_t width, int32_t height);
