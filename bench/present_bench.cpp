// present_bench: the cost of showing a frame in a window on a real X display, through the
// program's own present (system/presenter: the window's shared-memory image where the server
// has no GPU, as on Xvfb; an accelerated renderer and a streaming texture where there is one).
// Opens a window the way the program does, makes a back surface of its own memory through the
// program's display layer, draws frame 600 (seed 99) and times one present of it into a window
// of 800x600 (1 x), 1600x1200 (2 x) and 1920x1080 (the desktop-size full-screen fallback, x 1.8,
// with bars), RenderFrame alone, RenderFrame followed by the 1 x present, and the tick as the
// demo makes it: RenderFrame into the back surface the window's device lends (the window's own
// image at 1 x) and its present, against the memset floor. Needs DISPLAY with a screen of at
// least 1920x1200; bench/run.sh starts an Xvfb for it.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/scene.h"
#include "bench_table.h"
#include "platform/display.h"
#include "core/random.h"
#include "core/raster.h"
#include "scene_fixture.h"

namespace {

constexpr uint32_t kSeed = 99;         // generator seed of the measured run
constexpr int64_t kFrame = 600;        // the frame measured: balls moving, text on screen
constexpr size_t kPixels = 800 * 600;  // pixels of the buffer

SDL_Window* Window = nullptr;          // the 800 x 600 window presents go to
TDisplay* Device = nullptr;            // a window-less device for the back surface
TSurface* Back = nullptr;              // the back surface; owned by the scene once started
TDisplay* WindowDevice = nullptr;      // the window's device, as the demo makes it
TSurface* LentBack = nullptr;          // its back surface: lends the memory the window shows
TSceneState Start;                     // the scene state RenderFrame draws frame kFrame from
std::vector<uint32_t> Floor(kPixels);  // the memset target

// Window, device and back surface as start-up makes them; false (with a message) when no display.
bool OpenWindow() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "present_bench: %s\n", SDL_GetError());
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) {
    std::fprintf(stderr, "present_bench: video driver is %s, not x11\n", driver ? driver : "none");
    return false;
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // as the program does under X11
  Window = SDL_CreateWindow("present_bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800,
                            600, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (!Window) {
    std::fprintf(stderr, "present_bench: %s\n", SDL_GetError());
    return false;
  }
  SDL_PumpEvents();
  // the back surface as the demo makes it: an off-screen surface of the display
  DirectDrawCreateEx(nullptr, &Device);
  TSurfaceDesc desc;
  desc.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  desc.dwWidth = 800;
  desc.dwHeight = 600;
  Device->CreateSurface(desc, &Back);
  DirectDrawCreateEx(Window, &WindowDevice);
  WindowDevice->CreateSurface(desc, &LentBack);
  return Back && LentBack && StartScene(Back, true, kSeed);
}

void CloseWindow() {
  EndScene();  // frees Back
  Back = nullptr;
  delete LentBack;
  LentBack = nullptr;
  delete WindowDevice;  // and the window's presenter
  WindowDevice = nullptr;
  delete Device;
  Device = nullptr;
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
    Scene = Start;
    RenderFrame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderFrame);

// The window sizes the present is timed at: 1 x, 2 x and the full-screen fallback's desktop.
const int kSizes[][2] = {{800, 600}, {1600, 1200}, {1920, 1080}};

// Gives the window size `index` of kSizes and waits until SDL has seen the server take it.
bool SizeWindow(int index) {
  const int w = kSizes[index][0], h = kSizes[index][1];
  SDL_SetWindowSize(Window, w, h);
  for (int i = 0; i < 200; ++i) {
    SDL_PumpEvents();
    int nowW = 0, nowH = 0;
    SDL_GetWindowSize(Window, &nowW, &nowH);
    if (nowW == w && nowH == h) return true;
    SDL_Delay(5);
  }
  return false;
}

// One windowed present of the drawn frame, as the tick does it, at window size kSizes[arg].
void BM_Present(benchmark::State& state) {
  if (!SizeWindow(static_cast<int>(state.range(0))))
    state.SkipWithError("the window did not take its size");
  Scene = Start;
  RenderFrame();
  for (auto _ : state) {
    if (!WindowDevice->Present(Back, 800, 600)) state.SkipWithError("present failed");
  }
}
BENCHMARK(BM_Present)->Arg(0)->Arg(1)->Arg(2);

// A whole tick's drawing work at 1 x: the frame, then its present.
void BM_RenderPresent(benchmark::State& state) {
  if (!SizeWindow(0)) state.SkipWithError("the window did not take its size");
  for (auto _ : state) {
    Scene = Start;
    RenderFrame();
    if (!WindowDevice->Present(Back, 800, 600)) state.SkipWithError("present failed");
  }
}
BENCHMARK(BM_RenderPresent);

// The tick as the demo makes it at 1 x: the frame drawn into the memory the window shows (the
// scene's surface swapped for the window device's for the measurement), then its present.
void BM_LentTick(benchmark::State& state) {
  if (!SizeWindow(0)) state.SkipWithError("the window did not take its size");
  TSceneState lent = Start;
  lent.BackSurface = LentBack;
  for (auto _ : state) {
    Scene = lent;
    RenderFrame();
    if (!WindowDevice->Present(LentBack, 800, 600)) state.SkipWithError("present failed");
  }
  Scene = Start;
}
BENCHMARK(BM_LentTick);

}  // namespace

int main(int argc, char** argv) {
  if (!OpenWindow()) return 1;
  AdvanceTo(kFrame);
  Start = Scene;
  RenderFrame();
  if (!WindowDevice->Present(Back, 800, 600)) {
    std::fprintf(stderr, "present_bench: %s\n", SDL_GetError());
    return 1;
  }
  const std::string renderer = WindowDevice->PresenterName();

  const TResults r = RunInterleaved(argc, argv, 15, 0.1);
  if (WantHeader(argc, argv)) PrintHeader();
  PrintSection("5. Windowed present (frame 600, seed 99, SDL window on Xvfb)");
  PrintRow("presenter: " + renderer, "", "");
  const double floor = MedianNs(r, "BM_Floor"), frame = MedianNs(r, "BM_RenderFrame"),
               both = MedianNs(r, "BM_RenderPresent");
  const double bothWall = MedianWallNs(r, "BM_RenderPresent");
  PrintRow("floor: memset of 800x600x4 bytes", Fixed(floor / 1e3, 1), "us");
  PrintRow("RenderFrame", Fixed(frame / 1e3, 1), "us", Fixed(frame / floor, 2) + " x floor");
  const char* names[] = {"one present, 1 x (800x600 window)", "one present, 2 x (1600x1200 window)",
                         "one present, desktop fallback (1920x1080 window, x 1.8 nearest, bars)"};
  for (int i = 0; i < 3; ++i) {
    const std::string key = "BM_Present/" + std::to_string(i);
    const double ns = MedianNs(r, key), wall = MedianWallNs(r, key);
    PrintRow(names[i], Fixed(ns / 1e3, 1), "us",
             Fixed(ns / floor, 2) + " x floor; wall " + Fixed(wall / 1e3, 1) + " us; " +
                 Fixed(ns * 60 / 1e7, 2) + " % of a core at 60 Hz");
  }
  PrintRow("RenderFrame into own memory + present at 1 x", Fixed(both / 1e3, 1), "us",
           Fixed(both / floor, 2) + " x floor; wall " + Fixed(bothWall / 1e3, 1) + " us");
  const double lent = MedianNs(r, "BM_LentTick"), lentWall = MedianWallNs(r, "BM_LentTick");
  PrintRow("RenderFrame into the lent window image + present at 1 x (the demo's tick)",
           Fixed(lent / 1e3, 1), "us",
           Fixed(lent / floor, 2) + " x floor; wall " + Fixed(lentWall / 1e3, 1) + " us");
  CloseWindow();
  return 0;
}
