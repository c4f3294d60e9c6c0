// System room. The program as the desktop sees it: the name sound mixers show for its stream,
// the class (X11) or app id (Wayland) a dock matches its window to its desktop entry by, and its
// window icon. The identity is declared before the video system starts, the icon given to a window
// before it is first shown; main thread.
#pragma once
#include <cstdint>

struct SDL_Window;

// Names the program for SDL before it starts its video and audio: `appName` for mixers
// (PulseAudio, PipeWire) and `appId` as the window's class and app id. What the user set in
// SDL's environment variables (SDL_APP_NAME, SDL_AUDIO_DEVICE_APP_NAME, SDL_VIDEO_X11_WMCLASS,
// SDL_VIDEO_WAYLAND_WMCLASS) stays.
void DeclareDesktopIdentity(const char* appId, const char* appName);
// Gives `window` the size x size picture `pixels` (0x00RRGGBB, opaque, rows `size` apart) as its
// icon. False, with nothing changed, when SDL cannot make the picture.
bool SetWindowIcon(SDL_Window* window, const uint32_t* pixels, int size);
