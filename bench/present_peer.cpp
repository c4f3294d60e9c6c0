// present_peer: the smallest SDL program that shows a full 800 x 600 frame per tick, the
// yardstick for the running demo's CPU. It opens an 800 x 600 window, an SDL renderer and a
// streaming RGB888 texture (chosen the way the demo chooses them: SDL_RENDER_DRIVER when set,
// else SDL's default; the side-by-side script sets the same for both), and for SECONDS seconds
// uploads a whole 800 x 600 buffer, copies it and presents it on a 60 Hz grid with one sleep per
// tick, handling window events in between. Nothing of the demo is linked. Run by
// bench/side_by_side.sh. Usage: present_peer [SECONDS]
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "present_peer: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("present_peer", SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, 800, 600, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                                      SDL_TEXTUREACCESS_STREAMING, 800, 600)
                                  : nullptr;
  if (!texture) {
    std::fprintf(stderr, "present_peer: %s\n", SDL_GetError());
    return 1;
  }
  SDL_RendererInfo info;
  SDL_GetRendererInfo(renderer, &info);
  std::fprintf(stderr, "present_peer: renderer %s\n", info.name);

  // A picture like the demo's: black with a white floor band; one pixel changes per tick.
  std::vector<uint32_t> frame(800 * 600, 0);
  for (size_t i = 549 * 800; i < frame.size(); ++i) frame[i] = 0xFFFFFF;
  const uint64_t frequency = SDL_GetPerformanceFrequency(), start = SDL_GetPerformanceCounter();
  const int64_t ticks = static_cast<int64_t>(seconds * 60);
  for (int64_t k = 1; k <= ticks; ++k) {
    frame[static_cast<size_t>(k * 7919) % (549 * 800)] ^= 0xFF00FF;
    SDL_UpdateTexture(texture, nullptr, frame.data(), 800 * 4);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    // one sleep per tick, to the next point of the grid
    const uint64_t due = start + static_cast<uint64_t>(k) * frequency / 60,
                   now = SDL_GetPerformanceCounter();
    if (due > now) SDL_Delay(static_cast<uint32_t>((due - now) * 1000 / frequency));
  }
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
