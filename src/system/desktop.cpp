// System room. The program's name, window class and window icon, handed to SDL: hints and
// environment variables SDL reads when its video and audio start, and SDL_SetWindowIcon. See
// desktop.h; main thread.
#include "system/desktop.h"

#include <SDL.h>

#include <cstdlib>

void DeclareDesktopIdentity(const char* appId, const char* appName) {
  // A hint set here yields to the environment variable of the same name. The sound back ends
  // (PulseAudio, PipeWire) take SDL_AUDIO_DEVICE_APP_NAME first and this one after it; setting
  // only this one leaves either variable to the user.
  SDL_SetHint(SDL_HINT_APP_NAME, appName);
  // SDL 2.26 takes the class (X11 WM_CLASS, both halves) and the Wayland app id from these
  // variables alone, read when the video system starts; without them it uses the program's file
  // name, which no desktop entry is called.
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", appId, 0);
  SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", appId, 0);
}

bool SetWindowIcon(SDL_Window* window, const uint32_t* pixels, int size) {
  if (!window || !pixels || size <= 0) return false;
  // SDL only reads the pixels (it copies them into the window system's own format).
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), size, size,
                                                         32, size * 4, SDL_PIXELFORMAT_RGB888);
  if (!icon) return false;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
  return true;
}
