// Display device and surfaces on SDL2: off-screen surfaces are SDL software surfaces in the
// 0x00RRGGBB layout; the primary surface is the window's picture, shown through an SDL renderer
// and a streaming texture that scale it to the window's size (an accelerated renderer where the
// window system has a GPU, SDL's software renderer on the window's own framebuffer otherwise);
// the mode switch is SDL's full-screen mode, with full-screen at the desktop's mode beside it.
// Called by start-up, the form layer, shut-down and the frame tick; the scene locks and fills the
// back surface.
#include "platform/display.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstring>

#ifdef TINDROVA_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

bool Fullscreen = false;  // see display.h

namespace {
// Bits per pixel as the desktop reports them: whole bytes, so 4-byte XRGB counts as 32.
uint32_t BitCount(uint32_t format) { return SDL_BYTESPERPIXEL(format) * 8u; }

int DisplayIndexOf(SDL_Window* window) {
  int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
  return index < 0 ? 0 : index;
}

// What shows pictures in one window: its renderer and a streaming texture the size of the
// picture. Attached to the window under kPresenterKey; main thread.
struct TPresenter {
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int32_t width = 0, height = 0;             // size of `texture` in pixels
  SDL_ScaleMode scale = SDL_ScaleModeNearest;  // the texture's filter as last set
  bool smooth = false;                       // filters between whole factors (a GPU does it for free)
  char name[32] = "";                        // the renderer's name
};
const char kPresenterKey[] = "tindrova.presenter";

TPresenter* PresenterOf(SDL_Window* window) {
  return window ? static_cast<TPresenter*>(SDL_GetWindowData(window, kPresenterKey)) : nullptr;
}

// True when the renderer draws with OpenGL that is itself done by the CPU (Mesa's llvmpipe or
// softpipe, as on a virtual X server): SDL's own software renderer costs less there.
bool RendersGlInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned int kGlRenderer = 0x1F01;
  const char* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
  if (!name) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
    if (std::strstr(name, soft)) return true;
  return false;
}

bool WithoutGpu(SDL_Window* window);

// The renderer for `window`: the one SDL_HINT_RENDER_DRIVER names when the user set it, else
// an accelerated one unless there is no GPU behind it, else SDL's software renderer.
SDL_Renderer* MakeRenderer(SDL_Window* window) {
  if (SDL_GetHint(SDL_HINT_RENDER_DRIVER)) {
    if (SDL_Renderer* chosen = SDL_CreateRenderer(window, -1, 0)) return chosen;
  }
  if (WithoutGpu(window)) return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (SDL_Renderer* accelerated = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED)) {
    if (!RendersGlInSoftware(accelerated)) return accelerated;
    SDL_DestroyRenderer(accelerated);
  }
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

TPresenter* EnsurePresenter(SDL_Window* window) {
  if (!window) return nullptr;
  if (TPresenter* existing = PresenterOf(window)) return existing;
  SDL_Renderer* renderer = MakeRenderer(window);
  if (!renderer) return nullptr;
  auto* presenter = new TPresenter();
  presenter->renderer = renderer;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) == 0) {
    SDL_strlcpy(presenter->name, info.name, sizeof presenter->name);
    // On the CPU a smooth filter costs several times the nearest pixel (3.8 against about 1 ms
    // a frame at 1920x1080 here), so the software renderer keeps to the nearest pixel.
    presenter->smooth = !(info.flags & SDL_RENDERER_SOFTWARE);
  }
  SDL_SetWindowData(window, kPresenterKey, presenter);
  return presenter;
}

// Shows `from` of `src` in the window, placed and scaled by PlacePicture, black around it.
bool ShowPicture(SDL_Window* window, SDL_Surface* src, SDL_Rect from) {
  TPresenter* p = EnsurePresenter(window);
  if (!p || from.w <= 0 || from.h <= 0 || from.x < 0 || from.y < 0 || from.x + from.w > src->w ||
      from.y + from.h > src->h)
    return false;
  if (!p->texture || p->width != from.w || p->height != from.h) {
    if (p->texture) SDL_DestroyTexture(p->texture);
    p->texture = SDL_CreateTexture(p->renderer, src->format->format, SDL_TEXTUREACCESS_STREAMING, from.w, from.h);
    if (!p->texture) return false;
    p->width = from.w;
    p->height = from.h;
    p->scale = SDL_ScaleModeNearest;
    SDL_SetTextureScaleMode(p->texture, p->scale);
    SDL_SetTextureBlendMode(p->texture, SDL_BLENDMODE_NONE);
  }
  // Row by row with cached stores: the renderer reads these pixels right away.
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(p->texture, nullptr, &pixels, &pitch) != 0) return false;
  const size_t rowBytes = static_cast<size_t>(from.w) * src->format->BytesPerPixel;
  const auto* in = static_cast<const uint8_t*>(src->pixels) + static_cast<size_t>(from.y) * src->pitch +
                   static_cast<size_t>(from.x) * src->format->BytesPerPixel;
  for (int y = 0; y < from.h; ++y)
    std::memcpy(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch, in + static_cast<size_t>(y) * src->pitch,
                rowBytes);
  SDL_UnlockTexture(p->texture);

  int outW = 0, outH = 0;
  if (SDL_GetRendererOutputSize(p->renderer, &outW, &outH) != 0 || outW <= 0 || outH <= 0) return false;
  const TPlacement at = PlacePicture(from.w, from.h, outW, outH);
  const bool whole = at.W % from.w == 0 && at.H % from.h == 0 && at.W / from.w == at.H / from.h;
  const SDL_ScaleMode scale = whole || !p->smooth ? SDL_ScaleModeNearest : SDL_ScaleModeLinear;
  if (scale != p->scale && SDL_SetTextureScaleMode(p->texture, scale) == 0) p->scale = scale;
  // The bars around the picture; the picture itself covers the rest.
  SDL_Rect bars[4];
  int count = 0;
  if (at.X > 0) bars[count++] = {0, 0, at.X, outH};
  if (at.X + at.W < outW) bars[count++] = {at.X + at.W, 0, outW - at.X - at.W, outH};
  if (at.Y > 0) bars[count++] = {at.X, 0, at.W, at.Y};
  if (at.Y + at.H < outH) bars[count++] = {at.X, at.Y + at.H, at.W, outH - at.Y - at.H};
  if (count > 0) {
    SDL_SetRenderDrawColor(p->renderer, 0, 0, 0, 255);
    SDL_RenderFillRects(p->renderer, bars, count);
  }
  const SDL_Rect to{at.X, at.Y, at.W, at.H};
  if (SDL_RenderCopy(p->renderer, p->texture, nullptr, &to) != 0) return false;
  SDL_RenderPresent(p->renderer);
  return true;
}

// Fills the whole window with one colour and shows it.
bool FillWindow(SDL_Window* window, uint32_t color) {
  TPresenter* p = EnsurePresenter(window);
  if (!p) return false;
  SDL_SetRenderDrawColor(p->renderer, (color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF, 255);
  if (SDL_RenderClear(p->renderer) != 0) return false;
  SDL_RenderPresent(p->renderer);
  return true;
}

#ifdef TINDROVA_X11
// The X11 connection and window behind `window`; false on other window systems.
bool X11Handles(SDL_Window* window, Display** display, Window* xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return true;
}

// True when a window manager runs on the X server (it names itself on the root window).
bool HasWindowManager(Display* display) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == 0) return false;
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                                        &type, &format, &count, &after, &data) == Success &&
                     data && count > 0;
  if (data) XFree(data);
  return found;
}
#endif

// True when the window system plainly has no GPU to render with: an X server without the
// direct-rendering extensions (a virtual server such as Xvfb), or SDL's offscreen and dummy
// drivers. Asking costs one round trip,
// where trying OpenGL would load a CPU rasteriser (about 0.8 s and 70 MB).
bool WithoutGpu(SDL_Window* window) {
  // SDL's drivers that show nothing (asked for by name in tests) have no GPU worth a try either
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) return true;
#ifdef TINDROVA_X11
  Display* display = nullptr;
  Window xwindow = 0;
  if (!X11Handles(window, &display, &xwindow)) return false;
  int opcode = 0, event = 0, error = 0;
  return !XQueryExtension(display, "DRI3", &opcode, &event, &error) &&
         !XQueryExtension(display, "DRI2", &opcode, &event, &error);
#else
  (void)window;
  return false;
#endif
}

// Full-screen on an X server with no window manager: nobody acts on SDL's full-screen request,
// so the window itself is moved over the display (entering) or back to `saved` (leaving).
void CoverDisplayWithoutWindowManager(SDL_Window* window, bool cover, const SDL_Rect& saved) {
#ifdef TINDROVA_X11
  Display* display = nullptr;
  Window xwindow = 0;
  if (!X11Handles(window, &display, &xwindow) || HasWindowManager(display)) return;
  SDL_Rect bounds = saved;
  if (cover && SDL_GetDisplayBounds(DisplayIndexOf(window), &bounds) != 0) return;
  XMoveResizeWindow(display, xwindow, bounds.x, bounds.y, static_cast<unsigned>(bounds.w),
                    static_cast<unsigned>(bounds.h));
  if (cover) XRaiseWindow(display, xwindow);
  XSync(display, False);
  SDL_PumpEvents();  // SDL learns the new size from the server
#else
  (void)window, (void)cover, (void)saved;
#endif
}
}  // namespace

TPlacement PlacePicture(int32_t width, int32_t height, int32_t outW, int32_t outH) {
  TPlacement at{0, 0, outW, outH};
  if (width <= 0 || height <= 0 || outW <= 0 || outH <= 0) return at;
  // Width-limited when outW / outH <= width / height; 64-bit products cannot overflow.
  if (static_cast<int64_t>(outW) * height <= static_cast<int64_t>(outH) * width) {
    at.H = static_cast<int32_t>(static_cast<int64_t>(outW) * height / width);
  } else {
    at.W = static_cast<int32_t>(static_cast<int64_t>(outH) * width / height);
  }
  at.X = (outW - at.W) / 2;
  at.Y = (outH - at.H) / 2;
  return at;
}

void ReleasePresenter(SDL_Window* window) {
  TPresenter* p = PresenterOf(window);
  if (!p) return;
  SDL_SetWindowData(window, kPresenterKey, nullptr);
  if (p->texture) SDL_DestroyTexture(p->texture);
  SDL_DestroyRenderer(p->renderer);
  delete p;
}

const char* PresenterName(SDL_Window* window) {
  TPresenter* p = PresenterOf(window);
  return p ? p->name : "";
}

void LetWindowManagerPlace(SDL_Window* window) {
#ifdef TINDROVA_X11
  Display* display = nullptr;
  Window xwindow = 0;
  if (!X11Handles(window, &display, &xwindow)) return;
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return;
  long supplied = 0;
  if (XGetWMNormalHints(display, xwindow, hints, &supplied)) {
    hints->flags &= ~(USPosition | PPosition);
    XSetWMNormalHints(display, xwindow, hints);
    XFlush(display);
  }
  XFree(hints);
#else
  (void)window;
#endif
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
  return FillWindow(device_ ? device_->Window() : nullptr, fx.dwFillColor);
}

bool TSurface::BltFast(int32_t x, int32_t y, TSurface* src, const TRect* srcRect) {
  if (!src || !src->memory_) return false;
  SDL_Rect from{0, 0, src->memory_->w, src->memory_->h};
  if (srcRect) from = {srcRect->Left, srcRect->Top, srcRect->Right - srcRect->Left, srcRect->Bottom - srcRect->Top};
  if (memory_) {
    SDL_Rect to{x, y, from.w, from.h};
    return SDL_BlitSurface(src->memory_, &from, memory_, &to) == 0;
  }
  return ShowPicture(device_ ? device_->Window() : nullptr, src->memory_, from);
}

bool TSurface::Lock(TSurfaceDesc* desc) {
  desc->lpSurface = nullptr;
  if (!memory_ || locked_) return false;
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

void PresentFrame(TSurface* primary, TSurface* back, SDL_Window* window, int32_t width, int32_t height) {
  if (!back) return;
  if (Fullscreen) {
    if (!primary) return;
    TRect rect{0, 0, width, height};
    primary->BltFast(0, 0, back, &rect);
  } else if (window) {
    PresentToWindow(window, back, width, height);
  }
}

TDisplay::~TDisplay() {
  if (fullScreen_) RestoreDisplayMode();
  ReleasePresenter(window_);
}

bool TDisplay::GetDisplayMode(TSurfaceDesc* desc) {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(DisplayIndexOf(window_), &mode) != 0) return false;
  desc->dwWidth = static_cast<uint32_t>(mode.w);
  desc->dwHeight = static_cast<uint32_t>(mode.h);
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
  EnsurePresenter(window);
}

bool PresentToWindow(SDL_Window* window, TSurface* src, int32_t width, int32_t height) {
  if (!src || !src->memory_) return false;
  return ShowPicture(window, src->memory_, SDL_Rect{0, 0, width, height});
}
