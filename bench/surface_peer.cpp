// surface_peer: the cheapest way SDL can put a picture on screen, the floor the running demo's
// CPU is measured against. It opens a window, takes its surface (SDL_GetWindowSurface) and for
// SECONDS seconds, on a 60 Hz grid, writes that whole surface with one memset, shows it with
// SDL_UpdateWindowSurface, handles window events and sleeps once to the next point of the grid
// (an absolute sleep); no other thread. Without a size the window is 800 x 600 (the demo's
// window at 1 x); with WxH it is a borderless window of that size at (0, 0), covering a screen
// of that size as the demo's desktop-mode full-screen does. Nothing of the demo is linked. Run
// by bench/side_by_side.sh. Usage: surface_peer [SECONDS] [WxH]
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  int width = 800, height = 600;
  Uint32 flags = 0;
  if (argc > 2) {
    if (std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
      std::fprintf(stderr, "surface_peer: size %s is not WxH\n", argv[2]);
      return 2;
    }
    flags = SDL_WINDOW_BORDERLESS;
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window system's own image
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "surface_peer: %s\n", SDL_GetError());
    return 1;
  }
  const int x = flags ? 0 : SDL_WINDOWPOS_UNDEFINED, y = flags ? 0 : SDL_WINDOWPOS_UNDEFINED;
  SDL_Window* window = SDL_CreateWindow("surface_peer", x, y, width, height, flags);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface) {
    std::fprintf(stderr, "surface_peer: %s\n", SDL_GetError());
    return 1;
  }
  std::fprintf(stderr, "surface_peer: window surface %dx%d, pitch %d\n", surface->w, surface->h,
               surface->pitch);

  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const long long ticks = static_cast<long long>(seconds * 60);
  for (long long k = 1; k <= ticks; ++k) {
    surface = SDL_GetWindowSurface(window);  // the same surface unless the window changed size
    if (!surface) break;
    std::memset(surface->pixels, static_cast<int>(k & 0x3F),
                static_cast<size_t>(surface->pitch) * surface->h);
    SDL_UpdateWindowSurface(window);
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    // one absolute sleep per tick, to the next point of the grid
    const long long due = start.tv_sec * 1000000000LL + start.tv_nsec + k * 1000000000LL / 60;
    const timespec until{static_cast<time_t>(due / 1000000000LL),
                         static_cast<long>(due % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
