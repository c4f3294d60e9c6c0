// Display device and surfaces on SDL2: off-screen surfaces are SDL software surfaces in the
// 0x00RRGGBB layout, the primary surface is the window's own surface, the mode switch is SDL's
// full-screen mode. Called by start-up, shut-down, the raster's clear and present and the scene.
#include "display.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

int FailNextLocks = 0;  // test hook: number of coming Locks to fail; written by tests only

namespace {
// Bits per pixel as the desktop reports them: whole bytes, so 4-byte XRGB counts as 32.
uint32_t BitCount(uint32_t format) { return SDL_BYTESPERPIXEL(format) * 8u; }

// Copies `from` of `src` to `to` in the window's content and shows it.
bool CopyToWindow(SDL_Window* window, SDL_Surface* src, SDL_Rect from, SDL_Rect to) {
  SDL_Surface* screen = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!screen) return false;
  const bool plainCopy = src->format->format == screen->format->format && from.x == 0 &&
                         from.y == 0 && to.x == 0 && to.y == 0 && from.w > 0 && from.h > 0 &&
                         from.w <= src->w && from.h <= src->h && from.w <= screen->w &&
                         from.h <= screen->h && !SDL_MUSTLOCK(screen);
  if (plainCopy) {
    // Same layout: copy row by row with cached stores (SDL's blit streams past the cache, and
    // the window system reads these pixels right away).
    const size_t rowBytes = static_cast<size_t>(from.w) * src->format->BytesPerPixel;
    for (int y = 0; y < from.h; ++y)
      std::memcpy(static_cast<uint8_t*>(screen->pixels) + static_cast<size_t>(y) * screen->pitch,
                  static_cast<const uint8_t*>(src->pixels) + static_cast<size_t>(y) * src->pitch, rowBytes);
  } else if (SDL_BlitSurface(src, &from, screen, &to) != 0) {
    return false;
  }
  return SDL_UpdateWindowSurface(window) == 0;
}

int DisplayIndexOf(SDL_Window* window) {
  int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
  return index < 0 ? 0 : index;
}
}  // namespace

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
  SDL_Window* window = device_ ? device_->Window() : nullptr;
  SDL_Surface* screen = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!screen) return false;
  Uint8 r = (fx.dwFillColor >> 16) & 0xFF, g = (fx.dwFillColor >> 8) & 0xFF, b = fx.dwFillColor & 0xFF;
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, r, g, b));
  return SDL_UpdateWindowSurface(window) == 0;
}

bool TSurface::BltFast(int32_t x, int32_t y, TSurface* src, const TRect* srcRect) {
  if (!src || !src->memory_) return false;
  SDL_Rect from{0, 0, src->memory_->w, src->memory_->h};
  if (srcRect) from = {srcRect->Left, srcRect->Top, srcRect->Right - srcRect->Left, srcRect->Bottom - srcRect->Top};
  SDL_Rect to{x, y, from.w, from.h};
  if (memory_) return SDL_BlitSurface(src->memory_, &from, memory_, &to) == 0;
  return CopyToWindow(device_ ? device_->Window() : nullptr, src->memory_, from, to);
}

bool TSurface::Lock(TSurfaceDesc* desc) {
  desc->lpSurface = nullptr;
  if (!memory_ || locked_) return false;
  if (FailNextLocks > 0) {
    --FailNextLocks;
    return false;
  }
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
  if (!memory_ || !locked_) return false;
  SDL_UnlockSurface(memory_);
  locked_ = false;
  return true;
}

TDisplay::~TDisplay() {
  if (modeSet_) RestoreDisplayMode();
}

bool TDisplay::GetDisplayMode(TSurfaceDesc* desc) {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(DisplayIndexOf(window_), &mode) != 0) return false;
  desc->dwWidth = static_cast<uint32_t>(mode.w);
  desc->dwHeight = static_cast<uint32_t>(mode.h);
  desc->dwRefreshRate = static_cast<uint32_t>(mode.refresh_rate);
  desc->dwRGBBitCount = BitCount(mode.format);
  return true;
}

bool TDisplay::SetDisplayMode(uint32_t width, uint32_t height, uint32_t bpp, uint32_t refresh) {
  if (!window_) return false;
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
    if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0) return false;
    SDL_ShowWindow(window_);  // the screen is ours from now on
    modeSet_ = true;
    return true;
  }
  return false;
}

bool TDisplay::RestoreDisplayMode() {
  if (!window_) return false;
  modeSet_ = false;
  return SDL_SetWindowFullscreen(window_, 0) == 0;
}

bool TDisplay::SetCooperativeLevel(SDL_Window* window) { return window && window == window_; }

bool TDisplay::CreateSurface(const TSurfaceDesc& desc, TSurface** surface) {
  *surface = nullptr;
  if (desc.dwCaps & DDSCAPS_PRIMARYSURFACE) {
    if (!window_) return false;
    TSurface* primary = new TSurface();
    primary->device_ = this;
    *surface = primary;
    return true;
  }
  if (desc.dwWidth == 0 || desc.dwHeight == 0 || desc.dwWidth > 16384 || desc.dwHeight > 16384)
    return false;
  SDL_Surface* memory = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(desc.dwWidth),
                                                       static_cast<int>(desc.dwHeight), 32,
                                                       SDL_PIXELFORMAT_RGB888);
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
}

bool PresentToWindow(SDL_Window* window, TSurface* src, int32_t width, int32_t height) {
  if (!src || !src->memory_) return false;
  return CopyToWindow(window, src->memory_, SDL_Rect{0, 0, width, height}, SDL_Rect{0, 0, width, height});
}
