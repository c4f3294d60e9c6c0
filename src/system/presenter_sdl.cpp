// System room. The presenter on SDL2 (MakeSdlPresenter, a backend of presenter.h): an SDL renderer
// showing a streaming texture, or the window's own image (SDL_GetWindowSurface) drawn into
// directly at 1 x and scaled into by the CPU otherwise; which of the two it uses
// (SDL_RENDER_DRIVER, a GPU behind the window or not), the lent picture memory and the black bars.
// Never declines a window it can show pictures in. Main thread.
#include "system/placement.h"
#include "system/presenter.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "system/x11.h"

namespace {
// Where the picture last lent is held.
enum class THeld { Nowhere, WindowImage, Texture, Spare };

// What shows pictures in one window on SDL2. Either `renderer` (with a streaming texture the
// size of the picture) or, with no renderer, the window's own image.
class TSdlPresenter final : public TPresenter {
 public:
  explicit TSdlPresenter(SDL_Window* window) : window(window) {}
  ~TSdlPresenter() override;
  const char* Name() const override { return name; }
  void SetWholeFactorPlacement(bool whole) override { wholeFactor = whole; }
  bool LendPicture(int32_t width, int32_t height, uint32_t** pixels, int32_t* pitch) override;
  void ReturnPicture() override;
  bool ShowLentPicture() override;
  bool ShowPicture(const uint32_t* pixels, int32_t pitch, int32_t width, int32_t height) override;
  bool FillWindow(uint32_t color) override;

  SDL_Window* const window;  // the window shown in; outlives the presenter
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int32_t textureW = 0, textureH = 0;          // size of `texture` in pixels
  SDL_ScaleMode scale = SDL_ScaleModeNearest;  // the texture's filter as last set
  bool smooth = false;                 // filters between whole factors (a GPU does it for free)
  bool wholeFactor = false;            // placement at the largest whole factor (--integer-scale)
  char name[32] = "";                  // "window surface" or the renderer's name
  THeld held = THeld::Nowhere;         // where the last lent picture is
  bool textureLocked = false;          // between LendPicture and ReturnPicture on the texture
  SDL_Surface* lentImage = nullptr;    // the window image the picture was drawn into
  int32_t pictureW = 0, pictureH = 0;  // size of the last lent picture
  std::vector<uint32_t> spare;  // the picture where neither the image nor a texture can hold it
  TScaler scaler;               // maps for the window image's scaled present
};

// True when the renderer draws with OpenGL that is itself done by the CPU (Mesa's llvmpipe or
// softpipe, as on a virtual X server): the window's own image costs less there.
bool RendersGlInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0)
    return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned int kGlRenderer = 0x1F01;
  const char* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
  if (!name) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
    if (std::strstr(name, soft)) return true;
  return false;
}

// True when the window system plainly has no GPU to render with: an X server without the
// direct-rendering extensions (a virtual server such as Xvfb), or SDL's offscreen and dummy
// drivers. Asking costs one round trip, where trying OpenGL would load a CPU rasteriser (about
// 0.8 s and 70 MB).
bool WithoutGpu(SDL_Window* window) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0))
    return true;
  return X11LacksDirectRendering(window);
}

// The renderer SDL_RENDER_DRIVER names, or null when it is not set; an empty or unknown name is
// said on stderr and counts as not set.
const char* WantedRenderer() {
  const char* hint = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (!hint) return nullptr;
  const int count = SDL_GetNumRenderDrivers();
  for (int i = 0; *hint && i < count; ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && SDL_strcasecmp(info.name, hint) == 0) return hint;
  }
  std::fprintf(stderr, "tindrova: SDL_RENDER_DRIVER=\"%s\" names no renderer here; ignored\n",
               hint);
  std::fflush(stderr);
  return nullptr;
}

// The renderer for `window`, or null for the window's own image.
SDL_Renderer* MakeRenderer(SDL_Window* window) {
  if (const char* wanted = WantedRenderer()) {
    if (SDL_strcasecmp(wanted, "software") == 0) return nullptr;
    if (SDL_Renderer* chosen = SDL_CreateRenderer(window, -1, 0)) return chosen;
  }
  if (WithoutGpu(window)) return nullptr;
  if (SDL_Renderer* accelerated = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED)) {
    if (!RendersGlInSoftware(accelerated)) return accelerated;
    SDL_DestroyRenderer(accelerated);
  }
  return nullptr;
}

// True when pictures in 0x00RRGGBB words can be written into `image` as they are.
bool TakesOurPixels(const SDL_Surface* image) {
  return image && image->format->format == SDL_PIXELFORMAT_RGB888 && !SDL_MUSTLOCK(image);
}

// Writes the picture into the window image `image`, placed, scaled and with black bars: every
// pixel of the image once.
void DrawIntoImage(TSdlPresenter* p, SDL_Surface* image, const uint32_t* pixels, int32_t pitch,
                   int32_t width, int32_t height) {
  const TPlacement at = PlacePicture(width, height, image->w, image->h, p->wholeFactor);
  if (!TakesOurPixels(image)) {
    // another pixel layout (a 16-bit desktop's full-screen): SDL converts
    SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(pixels), width, height, 32, pitch, SDL_PIXELFORMAT_RGB888);
    if (!from) return;
    SDL_FillRect(image, nullptr, SDL_MapRGB(image->format, 0, 0, 0));
    SDL_Rect to{at.X, at.Y, at.W, at.H};
    SDL_BlitScaled(from, nullptr, image, &to);
    SDL_FreeSurface(from);
    return;
  }
  auto* base = static_cast<uint8_t*>(image->pixels);
  const size_t rowBytes = static_cast<size_t>(image->w) * 4;
  auto row = [&](int32_t y) {
    return reinterpret_cast<uint32_t*>(base + static_cast<size_t>(y) * image->pitch);
  };
  for (int32_t y = 0; y < at.Y; ++y) std::memset(row(y), 0, rowBytes);
  for (int32_t y = at.Y + at.H; y < image->h; ++y) std::memset(row(y), 0, rowBytes);
  if (at.X > 0 || at.X + at.W < image->w) {
    for (int32_t y = at.Y; y < at.Y + at.H; ++y) {
      std::memset(row(y), 0, static_cast<size_t>(at.X) * 4);
      std::memset(row(y) + at.X + at.W, 0, static_cast<size_t>(image->w - at.X - at.W) * 4);
    }
  }
  p->scaler.Scale(pixels, pitch, width, height, row(at.Y) + at.X, image->pitch, at.W, at.H);
}

// Shows a picture held in memory through the window image.
bool ShowThroughImage(TSdlPresenter* p, SDL_Window* window, const uint32_t* pixels, int32_t pitch,
                      int32_t width, int32_t height) {
  SDL_Surface* image = SDL_GetWindowSurface(window);
  if (!image) return false;
  DrawIntoImage(p, image, pixels, pitch, width, height);
  return SDL_UpdateWindowSurface(window) == 0;
}

// Makes the streaming texture width x height when it is not that already.
bool EnsureTexture(TSdlPresenter* p, int32_t width, int32_t height) {
  if (p->texture && p->textureW == width && p->textureH == height) return true;
  if (p->texture) SDL_DestroyTexture(p->texture);
  p->texture = SDL_CreateTexture(p->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 width, height);
  if (!p->texture) return false;
  p->textureW = width;
  p->textureH = height;
  p->scale = SDL_ScaleModeNearest;
  SDL_SetTextureScaleMode(p->texture, p->scale);
  SDL_SetTextureBlendMode(p->texture, SDL_BLENDMODE_NONE);
  return true;
}

// Shows the texture through the renderer, placed and scaled, black around it.
bool ShowTexture(TSdlPresenter* p) {
  int outW = 0, outH = 0;
  if (SDL_GetRendererOutputSize(p->renderer, &outW, &outH) != 0 || outW <= 0 || outH <= 0)
    return false;
  const int32_t w = p->textureW, h = p->textureH;
  const TPlacement at = PlacePicture(w, h, outW, outH, p->wholeFactor);
  const bool whole = at.W % w == 0 && at.H % h == 0 && at.W / w == at.H / h;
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

// Uploads a picture held in memory into the texture.
bool Upload(TSdlPresenter* p, const uint32_t* pixels, int32_t pitch, int32_t width,
            int32_t height) {
  return EnsureTexture(p, width, height) &&
         SDL_UpdateTexture(p->texture, nullptr, pixels, pitch) == 0;
}

// Moves a picture held in the window image into the spare memory, before the image is
// replaced or painted over.
void MoveToSpare(TSdlPresenter* p) {
  if (p->held != THeld::WindowImage) return;
  const SDL_Surface* image = p->lentImage;
  p->spare.resize(static_cast<size_t>(p->pictureW) * p->pictureH);
  for (int32_t y = 0; y < p->pictureH; ++y)
    std::memcpy(p->spare.data() + static_cast<size_t>(y) * p->pictureW,
                static_cast<const uint8_t*>(image->pixels) + static_cast<size_t>(y) * image->pitch,
                static_cast<size_t>(p->pictureW) * 4);
  p->held = THeld::Spare;
  p->lentImage = nullptr;
}
}  // namespace

std::unique_ptr<TPresenter> MakeSdlPresenter(SDL_Window* window) {
  if (!window) return nullptr;
  auto p = std::make_unique<TSdlPresenter>(window);
  p->renderer = MakeRenderer(window);
  if (!p->renderer && !SDL_GetWindowSurface(window)) {
    // no image of the window to write into (a window system without one): SDL's own software
    // renderer then, whatever it draws into
    p->renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!p->renderer) return nullptr;
  }
  SDL_RendererInfo info;
  if (p->renderer && SDL_GetRendererInfo(p->renderer, &info) == 0) {
    SDL_strlcpy(p->name, info.name, sizeof p->name);
    // On the CPU a smooth filter costs several times the nearest pixel (3.8 against about 1 ms
    // a frame at 1920x1080 here), so a software renderer keeps to the nearest pixel.
    p->smooth = !(info.flags & SDL_RENDERER_SOFTWARE);
  } else if (!p->renderer) {
    SDL_strlcpy(p->name, "window surface", sizeof p->name);
  }
  return p;
}

TSdlPresenter::~TSdlPresenter() {
  if (texture) SDL_DestroyTexture(texture);
  if (renderer) SDL_DestroyRenderer(renderer);
}

bool TSdlPresenter::LendPicture(int32_t width, int32_t height, uint32_t** pixels, int32_t* pitch) {
  *pixels = nullptr;
  TSdlPresenter* p = this;
  if (width <= 0 || height <= 0 || p->textureLocked) return false;
  p->pictureW = width;
  p->pictureH = height;
  p->lentImage = nullptr;
  p->held = THeld::Nowhere;
  const int32_t packed = width * 4;
  if (p->renderer) {
    void* locked = nullptr;
    int lockedPitch = 0;
    if (EnsureTexture(p, width, height) &&
        SDL_LockTexture(p->texture, nullptr, &locked, &lockedPitch) == 0) {
      if (lockedPitch == packed) {
        p->textureLocked = true;
        p->held = THeld::Texture;
        *pixels = static_cast<uint32_t*>(locked);
        *pitch = packed;
        return true;
      }
      SDL_UnlockTexture(p->texture);
    }
  } else {
    SDL_Surface* image = SDL_GetWindowSurface(window);
    if (image && image->w == width && image->h == height && image->pitch == packed &&
        TakesOurPixels(image)) {
      p->held = THeld::WindowImage;
      p->lentImage = image;
      *pixels = static_cast<uint32_t*>(image->pixels);
      *pitch = packed;
      return true;
    }
  }
  p->spare.resize(static_cast<size_t>(width) * height);
  p->held = THeld::Spare;
  *pixels = p->spare.data();
  *pitch = packed;
  return true;
}

void TSdlPresenter::ReturnPicture() {
  TSdlPresenter* p = this;
  if (!p->textureLocked) return;
  SDL_UnlockTexture(p->texture);
  p->textureLocked = false;
}

bool TSdlPresenter::ShowLentPicture() {
  TSdlPresenter* p = this;
  if (p->textureLocked) return false;
  switch (p->held) {
    case THeld::Nowhere:
      return false;
    case THeld::Texture:
      return ShowTexture(p);
    case THeld::WindowImage:
      // Still the window's image: show it as it is. After a new size SDL refuses (the image is
      // to be replaced), and the picture goes the scaled way.
      if (SDL_UpdateWindowSurface(window) == 0) return true;
      MoveToSpare(p);
      break;
    case THeld::Spare:
      break;
  }
  if (p->renderer) {
    return Upload(p, p->spare.data(), p->pictureW * 4, p->pictureW, p->pictureH) && ShowTexture(p);
  }
  return ShowThroughImage(p, window, p->spare.data(), p->pictureW * 4, p->pictureW, p->pictureH);
}

bool TSdlPresenter::ShowPicture(const uint32_t* pixels, int32_t pitch, int32_t width,
                                int32_t height) {
  TSdlPresenter* p = this;
  if (!pixels || width <= 0 || height <= 0) return false;
  if (p->renderer) return Upload(p, pixels, pitch, width, height) && ShowTexture(p);
  MoveToSpare(p);  // the window image is about to be written over
  return ShowThroughImage(p, window, pixels, pitch, width, height);
}

bool TSdlPresenter::FillWindow(uint32_t color) {
  TSdlPresenter* p = this;
  if (p->renderer) {
    SDL_SetRenderDrawColor(p->renderer, (color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF,
                           255);
    if (SDL_RenderClear(p->renderer) != 0) return false;
    SDL_RenderPresent(p->renderer);
    return true;
  }
  MoveToSpare(p);
  SDL_Surface* image = SDL_GetWindowSurface(window);
  if (!image) return false;
  SDL_FillRect(image, nullptr,
               SDL_MapRGB(image->format, (color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF));
  return SDL_UpdateWindowSurface(window) == 0;
}
