// Platform room. Display device and surfaces on SDL2: off-screen surfaces either lend the window's
// picture memory (system/presenter) or are SDL software surfaces in the 0x00RRGGBB layout; the
// primary surface is the window's picture; the mode switch is SDL's full-screen mode where the
// display really has the mode (not where Wayland or Xwayland would fake it by scaling), with
// full-screen at the desktop's mode beside it, and the X11 stand-in where no window manager acts on
// either (system/x11). Main thread; the scene locks and fills the back surface through its
// TBackBuffer side.
#include "platform/display.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "system/x11.h"

namespace {
// Bits per pixel as the desktop reports them: whole bytes, so 4-byte XRGB counts as 32.
uint32_t BitCount(uint32_t format) { return SDL_BYTESPERPIXEL(format) * 8u; }

int DisplayIndexOf(SDL_Window* window) {
  int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
  return index < 0 ? 0 : index;
}

// True when a display "mode" would not change the output at all but only be emulated by scaling
// the window up to the desktop's mode, stretching a 4:3 picture over a wide screen: always under
// Wayland (a client cannot set the output's mode; SDL fakes the modes it lists), and on an X
// server that is Xwayland (its RandR modes are faked the same way; it names its outputs
// XWAYLAND0, 1, ..., and newer ones announce the XWAYLAND extension).
bool ModeSwitchOnlyScales(SDL_Window* window) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && SDL_strcmp(driver, "wayland") == 0) return true;
  const char* name = SDL_GetDisplayName(DisplayIndexOf(window));
  if (name && SDL_strncmp(name, "XWAYLAND", 8) == 0) return true;
  return X11IsXwayland(window);
}

// Full-screen on an X server with no window manager: nobody acts on SDL's full-screen request,
// so the window itself is moved over the display (entering) or back to `saved` (leaving).
void CoverDisplayWithoutWindowManager(SDL_Window* window, bool cover, const SDL_Rect& saved) {
  SDL_Rect bounds = saved;
  if (cover && SDL_GetDisplayBounds(DisplayIndexOf(window), &bounds) != 0) return;
  X11PlaceWithoutWindowManager(window, bounds, cover);
}
}  // namespace

void LetWindowManagerPlace(SDL_Window* window) { X11LetWindowManagerPlace(window); }

TPresenter* TSurface::Lender() const {
  return !memory_ && !primary_ && device_ ? device_->presenter_.get() : nullptr;
}

TSurface::~TSurface() {
  if (memory_) SDL_FreeSurface(memory_);
}

bool TSurface::Blt(uint32_t flags, const TBltFX& fx) {
  if (!(flags & DDBLT_COLORFILL)) return false;
  if (memory_) {
    // A plain fill keeps the pixels in the cache for the drawing that follows; SDL's own fill
    // streams them past it.
    auto* pixels = static_cast<uint8_t*>(memory_->pixels);
    const size_t rowPixels = static_cast<size_t>(memory_->pitch) / 4;
    if (fx.dwFillColor == 0) {
      std::memset(pixels, 0, static_cast<size_t>(memory_->pitch) * static_cast<size_t>(memory_->h));
    } else {
      for (int y = 0; y < memory_->h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * memory_->pitch);
        std::fill(row, row + rowPixels, fx.dwFillColor);
      }
    }
    return true;
  }
  if (Lender()) {
    TSurfaceDesc desc;
    if (!Lock(&desc)) return false;
    for (uint32_t y = 0; y < desc.dwHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(desc.lpSurface) +
                                              static_cast<size_t>(y) * desc.lPitch);
      std::fill(row, row + desc.dwWidth, fx.dwFillColor);
    }
    return Unlock();
  }
  TPresenter* presenter = primary_ && device_ ? device_->presenter_.get() : nullptr;
  return presenter && presenter->FillWindow(fx.dwFillColor);
}

bool TSurface::Lock(TSurfaceDesc* desc) {
  desc->lpSurface = nullptr;
  if (locked_) return false;
  if (TPresenter* lender = Lender()) {
    uint32_t* pixels = nullptr;
    int32_t pitch = 0;
    if (!lender->LendPicture(static_cast<int32_t>(width_), static_cast<int32_t>(height_), &pixels,
                             &pitch))
      return false;
    locked_ = true;
    desc->dwWidth = width_;
    desc->dwHeight = height_;
    desc->lPitch = pitch;
    desc->lpSurface = pixels;
    desc->dwRGBBitCount = 32;
    return true;
  }
  if (!memory_) return false;
  if (SDL_LockSurface(memory_) != 0) return false;
  locked_ = true;
  desc->dwWidth = static_cast<uint32_t>(memory_->w);
  desc->dwHeight = static_cast<uint32_t>(memory_->h);
  desc->lPitch = memory_->pitch;
  desc->lpSurface = memory_->pixels;
  desc->dwRGBBitCount = 32;
  return true;
}

bool TSurface::Unlock() {
  if (!locked_) return false;
  if (TPresenter* lender = Lender()) {
    lender->ReturnPicture();
    locked_ = false;
    return true;
  }
  if (!memory_) return false;
  SDL_UnlockSurface(memory_);
  locked_ = false;
  return true;
}

bool TSurface::FillPixels(uint32_t color) {
  TBltFX fx;
  fx.dwFillColor = color;
  return Blt(DDBLT_COLORFILL, fx);
}

bool TSurface::LockPixels(TPixelDesc* desc) {
  TSurfaceDesc locked;
  const bool ok = Lock(&locked);
  desc->Pixels = static_cast<uint32_t*>(locked.lpSurface);
  desc->PitchBytes = locked.lPitch;
  desc->Width = locked.dwWidth;
  desc->Height = locked.dwHeight;
  return ok;
}

void PresentFrame(TDisplay* device, TSurface* back, int32_t width, int32_t height) {
  if (device) device->Present(back, width, height);
}

TDisplay::~TDisplay() {
  if (fullScreen_) RestoreDisplayMode();
}

bool TDisplay::GetDisplayMode(TSurfaceDesc* desc) {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(DisplayIndexOf(window_), &mode) != 0) return false;
  desc->dwWidth = static_cast<uint32_t>(mode.w);
  desc->dwHeight = static_cast<uint32_t>(mode.h);
  desc->dwRGBBitCount = BitCount(mode.format);
  // the X server's own depth where it has one: SDL names no format for 30 bits (0 bits here),
  // and the usual 24-bit depth is 32-bit pixels
  if (const int depth = X11ScreenDepth(window_))
    desc->dwRGBBitCount =
        depth == 24 && desc->dwRGBBitCount == 32 ? 32u : static_cast<uint32_t>(depth);
  return true;
}

bool TDisplay::SetDisplayMode(uint32_t width, uint32_t height, uint32_t bpp, uint32_t refresh) {
  if (!window_) return false;
  // a faked mode would stretch the picture: the caller's desktop-mode full-screen keeps its shape
  if (ModeSwitchOnlyScales(window_)) return false;
  int index = DisplayIndexOf(window_);
  int count = SDL_GetNumDisplayModes(index);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(index, i, &mode) != 0) continue;
    uint32_t rate = mode.refresh_rate ? static_cast<uint32_t>(mode.refresh_rate) : 60u;
    if (static_cast<uint32_t>(mode.w) != width || static_cast<uint32_t>(mode.h) != height ||
        BitCount(mode.format) != bpp || rate != refresh)
      continue;
    if (SDL_SetWindowDisplayMode(window_, &mode) != 0) return false;
    if (!fullScreen_) {
      SDL_GetWindowPosition(window_, &savedX_, &savedY_);
      SDL_GetWindowSize(window_, &savedW_, &savedH_);
    }
    if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0) return false;
    SDL_ShowWindow(window_);  // the screen is ours from now on
    modeSet_ = true;
    fullScreen_ = true;
    CoverDisplayWithoutWindowManager(window_, true, SDL_Rect{savedX_, savedY_, savedW_, savedH_});
    return true;
  }
  return false;
}

bool TDisplay::SetDesktopFullScreen() {
  if (!window_) return false;
  if (fullScreen_ && !modeSet_) return true;
  if (!fullScreen_) {
    SDL_GetWindowPosition(window_, &savedX_, &savedY_);
    SDL_GetWindowSize(window_, &savedW_, &savedH_);
  }
  if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
  SDL_ShowWindow(window_);
  modeSet_ = false;
  fullScreen_ = true;
  CoverDisplayWithoutWindowManager(window_, true, SDL_Rect{savedX_, savedY_, savedW_, savedH_});
  return true;
}

int TDisplay::FullScreenDisplay() {
  if (!window_ || !fullScreen_) return -1;
  const Uint32 deadline = SDL_GetTicks() + 500;
  for (;;) {
    SDL_PumpEvents();
    // where the window really is: SDL records the bounds it asked for, and on X11 only the
    // server knows what the window manager made of them
    SDL_Rect at{0, 0, 0, 0};
    if (!X11WindowPlace(window_, &at)) {
      SDL_GetWindowPosition(window_, &at.x, &at.y);
      SDL_GetWindowSize(window_, &at.w, &at.h);
    }
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
      SDL_Rect bounds;
      if (SDL_GetDisplayBounds(i, &bounds) == 0 && bounds.x == at.x && bounds.y == at.y &&
          bounds.w == at.w && bounds.h == at.h)
        return i;
    }
    if (SDL_TICKS_PASSED(SDL_GetTicks(), deadline)) return -1;
    SDL_Delay(10);
  }
}

bool TDisplay::RestoreDisplayMode() {
  if (!window_) return false;
  const bool wasFullScreen = fullScreen_;
  modeSet_ = false;
  fullScreen_ = false;
  const bool ok = SDL_SetWindowFullscreen(window_, 0) == 0;
  if (wasFullScreen && savedW_ > 0 && savedH_ > 0)
    CoverDisplayWithoutWindowManager(window_, false, SDL_Rect{savedX_, savedY_, savedW_, savedH_});
  return ok;
}

bool TDisplay::CreateSurface(const TSurfaceDesc& desc, TSurface** surface) {
  *surface = nullptr;
  if (desc.dwCaps & DDSCAPS_PRIMARYSURFACE) {
    if (!window_) return false;
    TSurface* primary = new TSurface();
    primary->device_ = this;
    primary->primary_ = true;
    *surface = primary;
    return true;
  }
  if (desc.dwWidth == 0 || desc.dwHeight == 0 || desc.dwWidth > 16384 || desc.dwHeight > 16384)
    return false;
  if (Presenter()) {
    // drawn straight into what the window shows
    TSurface* lent = new TSurface();
    lent->device_ = this;
    lent->width_ = desc.dwWidth;
    lent->height_ = desc.dwHeight;
    *surface = lent;
    return true;
  }
  SDL_Surface* memory =
      SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(desc.dwWidth),
                                     static_cast<int>(desc.dwHeight), 32, SDL_PIXELFORMAT_RGB888);
  if (!memory) return false;
  SDL_SetSurfaceBlendMode(memory, SDL_BLENDMODE_NONE);
  TSurface* back = new TSurface();
  back->memory_ = memory;
  back->device_ = this;
  *surface = back;
  return true;
}

void DirectDrawCreateEx(SDL_Window* window, TDisplay** dd) {
  *dd = new TDisplay();
  (*dd)->window_ = window;
  (*dd)->Presenter();
}

TPresenter* TDisplay::Presenter() {
  if (!presenter_ && window_) {
    presenter_ = MakePresenter(window_);
    if (presenter_) presenter_->SetWholeFactorPlacement(wholeFactor_);
  }
  return presenter_.get();
}

void TDisplay::SetIntegerScale(bool whole) {
  wholeFactor_ = whole;
  if (presenter_) presenter_->SetWholeFactorPlacement(whole);
}

bool TDisplay::Present(TSurface* src, int32_t width, int32_t height) {
  if (!src || !window_) return false;
  if (src->Lender() && src->Lender() == presenter_.get()) return presenter_->ShowLentPicture();
  if (!src->memory_ || width > src->memory_->w || height > src->memory_->h || !Presenter())
    return false;
  return presenter_->ShowPicture(static_cast<const uint32_t*>(src->memory_->pixels),
                                 src->memory_->pitch, width, height);
}
