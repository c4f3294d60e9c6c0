// present_bench: the cost of showing a frame in a window on a real X display. Opens an 800 x 600
// SDL window the way the program does (no framebuffer acceleration, so the window's content is
// X11 shared memory), makes the back surface through the program's display layer, draws frame
// 600 (seed 99) and times one windowed present, RenderFrame alone, and RenderFrame followed by
// the present, against the memset floor. Needs DISPLAY; bench/run.sh starts an Xvfb for it.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "scene.h"
#include "bench_table.h"
#include "display.h"
#include "platform/random.h"
#include "raster.h"
#include "scene_fixture.h"

namespace {

constexpr uint32_t kSeed = 99;         // generator seed of the measured run
constexpr int64_t kFrame = 600;        // the frame measured: balls moving, text on screen
constexpr size_t kPixels = 800 * 600;  // pixels of the buffer

SDL_Window* Window = nullptr;        // the 800 x 600 window presents go to
TSceneState Scene;                   // the state RenderFrame draws frame kFrame from
std::vector<uint32_t> Floor(kPixels);  // the memset target
SDL_Surface* BackView = nullptr;     // the back surface's pixels seen as an SDL surface (diagnostics)

// Window, device and back surface as start-up makes them; false (with a message) when no display.
bool OpenWindow() {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "present_bench: %s\n", SDL_GetError());
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) {
    std::fprintf(stderr, "present_bench: video driver is %s, not x11\n", driver ? driver : "none");
    return false;
  }
  Window = SDL_CreateWindow("present_bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800, 600,
                            SDL_WINDOW_SHOWN);
  if (!Window) {
    std::fprintf(stderr, "present_bench: %s\n", SDL_GetError());
    return false;
  }
  SDL_PumpEvents();
  return OpenOfflineScene(true, kSeed);
}

void CloseWindow() {
  if (BackView) SDL_FreeSurface(BackView);
  CloseOfflineScene();
  SDL_DestroyWindow(Window);
  SDL_Quit();
}

void BM_Floor(benchmark::State& state) {
  for (auto _ : state) {
    std::memset(Floor.data(), 0, kPixels * 4);
    benchmark::DoNotOptimize(Floor.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Floor);

void BM_RenderFrame(benchmark::State& state) {
  for (auto _ : state) {
    RestoreScene(Scene);
    RenderFrame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderFrame);

// One windowed present of the drawn frame, as the tick does it.
void BM_Present(benchmark::State& state) {
  SDL_PumpEvents();
  RestoreScene(Scene);
  RenderFrame();
  for (auto _ : state) {
    if (!PresentToWindow(Window, BackSurface, 800, 600)) state.SkipWithError("present failed");
  }
}
BENCHMARK(BM_Present);

// A whole tick's drawing work: the frame, then its present.
void BM_RenderPresent(benchmark::State& state) {
  SDL_PumpEvents();
  for (auto _ : state) {
    RestoreScene(Scene);
    RenderFrame();
    if (!PresentToWindow(Window, BackSurface, 800, 600)) state.SkipWithError("present failed");
  }
}
BENCHMARK(BM_RenderPresent);

// The present's two halves: the copy into the window's shared-memory image, and the X request
// that shows it (which waits for the server to take the pixels).
void BM_BlitOnly(benchmark::State& state) {
  SDL_Surface* screen = SDL_GetWindowSurface(Window);
  for (auto _ : state) {
    if (SDL_BlitSurface(BackView, nullptr, screen, nullptr) != 0) state.SkipWithError("blit failed");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlitOnly);

// The same copy as one plain memcpy per row (the two surfaces share format and pitch here).
void BM_MemcpyOnly(benchmark::State& state) {
  SDL_Surface* screen = SDL_GetWindowSurface(Window);
  for (auto _ : state) {
    for (int y = 0; y < 600; ++y)
      std::memcpy(static_cast<uint8_t*>(screen->pixels) + static_cast<size_t>(y) * screen->pitch,
                  static_cast<const uint8_t*>(BackView->pixels) + static_cast<size_t>(y) * BackView->pitch, 3200);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyOnly);

void BM_UpdateOnly(benchmark::State& state) {
  SDL_PumpEvents();
  for (auto _ : state) {
    if (SDL_UpdateWindowSurface(Window) != 0) state.SkipWithError("update failed");
  }
}
BENCHMARK(BM_UpdateOnly);

}  // namespace

int main(int argc, char** argv) {
  if (!OpenWindow()) return 1;
  AdvanceTo(kFrame);
  Scene = SaveScene();
  RestoreScene(Scene);
  RenderFrame();
  TSurfaceDesc desc;
  if (!BackSurface->Lock(&desc)) return 1;
  BackView = SDL_CreateRGBSurfaceWithFormatFrom(desc.lpSurface, 800, 600, 32, desc.lPitch, SDL_PIXELFORMAT_RGB888);
  BackSurface->Unlock();
  SDL_Surface* screen = SDL_GetWindowSurface(Window);
  if (!BackView || !screen) {
    std::fprintf(stderr, "present_bench: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetSurfaceBlendMode(BackView, SDL_BLENDMODE_NONE);
  const std::string screenFormat = SDL_GetPixelFormatName(screen->format->format);

  const TResults r = RunInterleaved(argc, argv, 15, 0.1);
  if (WantHeader(argc, argv)) PrintHeader();
  PrintSection("5. Windowed present (frame 600, seed 99, 800x600 SDL window on Xvfb)");
  PrintRow("window surface: " + screenFormat + ", back surface RGB888", "", "");
  const double floor = MedianNs(r, "BM_Floor"), frame = MedianNs(r, "BM_RenderFrame"),
               present = MedianNs(r, "BM_Present"), both = MedianNs(r, "BM_RenderPresent");
  const double presentWall = MedianWallNs(r, "BM_Present"), bothWall = MedianWallNs(r, "BM_RenderPresent");
  PrintRow("floor: memset of 800x600x4 bytes", Fixed(floor / 1e3, 1), "us");
  PrintRow("RenderFrame", Fixed(frame / 1e3, 1), "us", Fixed(frame / floor, 2) + " x floor");
  PrintRow("one windowed present (PresentToWindow)", Fixed(present / 1e3, 1), "us",
           Fixed(present / floor, 2) + " x floor; wall " + Fixed(presentWall / 1e3, 1) + " us");
  PrintRow("... half: SDL_BlitSurface into the window surface", Fixed(MedianNs(r, "BM_BlitOnly") / 1e3, 1), "us",
           Fixed(MedianNs(r, "BM_BlitOnly") / floor, 2) + " x floor", "diagnostic");
  PrintRow("... the same copy as a memcpy per row (bench-only)", Fixed(MedianNs(r, "BM_MemcpyOnly") / 1e3, 1), "us",
           Fixed(MedianNs(r, "BM_MemcpyOnly") / floor, 2) + " x floor", "diagnostic");
  PrintRow("... half: SDL_UpdateWindowSurface (XShmPutImage + XSync)", Fixed(MedianNs(r, "BM_UpdateOnly") / 1e3, 1),
           "us", "wall " + Fixed(MedianWallNs(r, "BM_UpdateOnly") / 1e3, 1) + " us (Xvfb copies meanwhile)",
           "diagnostic");
  PrintRow("RenderFrame + present (one tick's drawing)", Fixed(both / 1e3, 1), "us",
           Fixed(both / floor, 2) + " x floor; wall " + Fixed(bothWall / 1e3, 1) + " us");
  PrintRow("... the same at 60 ticks per second", Fixed(both * 60 / 1e7, 2), "% of one core",
           "wall " + Fixed(bothWall * 60 / 1e7, 2) + " % of each second", "share of the demo's 5 % CPU",
           "diagnostic");
  CloseWindow();
  return 0;
}
