// The display device and its surfaces on SDL2: the off-screen back surface every frame is drawn
// into, the primary surface (the window's content), colour fills, locks, copies and the
// full-screen mode switch. Used by start-up, the raster's clear and present, and RenderFrame.
// The records carry only the fields the program uses.
#pragma once
#include <cstdint>

struct SDL_Surface;
struct SDL_Window;

using HRESULT = int32_t;
constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = -2147467259;  // any failure is negative
constexpr HRESULT DDERR_SURFACELOST = -2005532222;

// Surface description: what CreateSurface is asked for and what Lock hands back.
constexpr uint32_t DDSD_CAPS = 0x1;
constexpr uint32_t DDSD_HEIGHT = 0x2;
constexpr uint32_t DDSD_WIDTH = 0x4;
constexpr uint32_t DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x200;
struct TSurfaceDesc {
  uint32_t dwSize = 0;
  uint32_t dwFlags = 0;
  uint32_t dwHeight = 0;
  uint32_t dwWidth = 0;
  int32_t lPitch = 0;           // bytes per row, filled by Lock
  void* lpSurface = nullptr;    // pixel (0, 0), filled by Lock
  uint32_t dwRGBBitCount = 0;   // bits per pixel, filled by GetDisplayMode
  uint32_t dwRefreshRate = 0;   // filled by GetDisplayMode
  uint32_t dwCaps = 0;          // DDSCAPS_* wanted from CreateSurface
};
constexpr uint32_t kSurfaceDescSize = 124;

// Colour fill parameters.
struct TBltFX {
  uint32_t dwSize = 0;
  uint32_t dwFillColor = 0;  // pixel value 0x00RRGGBB
};
constexpr uint32_t kBltFXSize = 100;
constexpr uint32_t DDBLT_WAIT = 0x01000000;
constexpr uint32_t DDBLT_COLORFILL = 0x00000400;
constexpr uint32_t DDBLTFAST_WAIT = 0x10;
constexpr uint32_t DDLOCK_WAIT = 0x1;
constexpr uint32_t DDSCL_FULLSCREEN = 0x1;
constexpr uint32_t DDSCL_NORMAL = 0x8;
constexpr uint32_t DDSCL_EXCLUSIVE = 0x10;

struct TRect {
  int32_t Left, Top, Right, Bottom;
};

class TDisplay;

// A surface: either off-screen memory in the 32-bit 0x00RRGGBB layout, or the window's content.
class TSurface {
 public:
  ~TSurface();
  TSurface(const TSurface&) = delete;
  TSurface& operator=(const TSurface&) = delete;

  // Fills the whole surface with fx->dwFillColor when flags hold DDBLT_COLORFILL. No rectangles
  // or source surfaces are supported (the program passes none).
  HRESULT Blt(const TRect* dst, TSurface* src, const TRect* srcRect, uint32_t flags,
              const TBltFX* fx);
  // Copies srcRect of `src` to (x, y) of this surface and, for the primary surface, shows it.
  HRESULT BltFast(int32_t x, int32_t y, TSurface* src, const TRect* srcRect, uint32_t flags);
  // Gives the pixels in desc->lpSurface and the row length in desc->lPitch (bytes); only the
  // off-screen surface can be locked. On failure desc->lpSurface is null.
  HRESULT Lock(const TRect* rect, TSurfaceDesc* desc, uint32_t flags, void* event);
  HRESULT Unlock(const TRect* rect);

  int32_t Width() const;
  int32_t Height() const;

 private:
  friend class TDisplay;
  friend HRESULT PresentToWindow(SDL_Window* window, TSurface* src, int32_t width, int32_t height);
  TSurface() = default;
  SDL_Surface* memory_ = nullptr;  // off-screen pixels; null for the primary surface
  TDisplay* device_ = nullptr;     // device whose window the primary surface shows
  bool locked_ = false;
};

// The display device: binds to the form's window, reads and sets the display mode, creates
// surfaces. Off-screen surfaces need no window and no video system.
class TDisplay {
 public:
  TDisplay() = default;
  ~TDisplay();
  TDisplay(const TDisplay&) = delete;
  TDisplay& operator=(const TDisplay&) = delete;

  // The desktop mode of the display the window is on (or the first display): size, refresh rate
  // and dwRGBBitCount as bits per pixel (4-byte formats count as 32, RGB565 as 16, packed
  // 24-bit as 24).
  HRESULT GetDisplayMode(TSurfaceDesc* desc);
  // Switches the window's display to width x height x bpp at `refresh` Hz (a mode whose rate is
  // not reported counts as 60) and makes the window full-screen. Negative when not possible.
  HRESULT SetDisplayMode(uint32_t width, uint32_t height, uint32_t bpp, uint32_t refresh,
                         uint32_t flags);
  // Gives the desktop mode back (leaves full-screen).
  HRESULT RestoreDisplayMode();
  // Sets how the device shares the display with other windows (DDSCL_NORMAL, or
  // DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN); the mode switch itself is SetDisplayMode's.
  HRESULT SetCooperativeLevel(SDL_Window* window, uint32_t flags);
  // Creates the primary surface (DDSCAPS_PRIMARYSURFACE) or an off-screen surface of
  // dwWidth x dwHeight (DDSCAPS_OFFSCREENPLAIN). *surface is null on failure.
  HRESULT CreateSurface(const TSurfaceDesc* desc, TSurface** surface, void* outer);

  SDL_Window* Window() const { return window_; }

 private:
  friend HRESULT DirectDrawCreateEx(SDL_Window* window, TDisplay** dd);
  SDL_Window* window_ = nullptr;  // the form's window the device shows in; null when offline
  bool modeSet_ = false;          // true while the display runs the mode we switched to
};

// Creates the display device for `window` into *dd (null window: off-screen surfaces only).
// Always succeeds; nothing is opened until it is used.
HRESULT DirectDrawCreateEx(SDL_Window* window, TDisplay** dd);

// Copies width x height pixels from (0, 0) of `src` to (0, 0) of the window's client area and
// shows them.
HRESULT PresentToWindow(SDL_Window* window, TSurface* src, int32_t width, int32_t height);

// Test hook: while > 0, every Lock of an off-screen surface fails (a lost surface) and the
// count goes down by one. Set only by tests.
extern int FailNextLocks;
