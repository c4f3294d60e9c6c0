// Stand-in for the SDL display layer, linked into the drawing fuzzer by fuzz/build.sh only when
// SDL2's development files are missing. The fuzzer never clears, locks or presents a surface;
// these exist only so that the raster and the scene link, and every one of them fails.
#include "display.h"

HRESULT TSurface::Blt(const TRect*, TSurface*, const TRect*, uint32_t, const TBltFX*) { return DDERR_GENERIC; }
HRESULT TSurface::BltFast(int32_t, int32_t, TSurface*, const TRect*, uint32_t) { return DDERR_GENERIC; }
HRESULT TSurface::Lock(const TRect*, TSurfaceDesc* desc, uint32_t, void*) {
  if (desc) desc->lpSurface = nullptr;
  return DDERR_GENERIC;
}
HRESULT TSurface::Unlock(const TRect*) { return DDERR_GENERIC; }
HRESULT PresentToWindow(SDL_Window*, TSurface*, int32_t, int32_t) { return DDERR_GENERIC; }
