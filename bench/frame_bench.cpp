// frame_bench: the cost of one mid-demo frame (RenderFrame on frame 600, seed 99, the same
// frame every time) against the floor (one memset of the 800 x 600 x 4-byte buffer), with the
// buffer in cache and with it evicted (as it is between ticks of the running demo), and against
// the SDL2-only peer drawing the same scene state; first checks that the peer's pixels match
// ours and says where they do not. Run by bench/run.sh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "scene.h"
#include "bench_table.h"
#include "mathutil.h"
#include "raster.h"
#include "scene_fixture.h"
#include "sdl_peer.h"

namespace {

constexpr uint32_t kSeed = 99;         // generator seed of the measured run
constexpr int64_t kFrame = 600;        // the frame measured: balls moving, text on screen
constexpr size_t kPixels = 800 * 600;  // pixels of the buffer

TSceneState Scene;                   // the state RenderFrame draws frame kFrame from
TSdlPeer Peer;                       // the SDL2-only renderer
std::vector<uint32_t> Floor(kPixels);  // the memset target

// The cold runs write this much other memory between two measured iterations, which pushes the
// buffer out of every cache level (2 MB of L2 per core at most here, a shared L3 of up to 32 MB).
constexpr size_t kEvictBytes = size_t{64} << 20;
std::vector<uint8_t> Evictor(kEvictBytes);  // the other memory
// Iterations of one cold repetition: each costs an eviction (a few ms) outside the timing.
constexpr int kColdIterations = 40;

// Writes all of Evictor, with the timer stopped.
void Evict(benchmark::State& state) {
  state.PauseTiming();
  static uint8_t value = 0;
  std::memset(Evictor.data(), ++value, kEvictBytes);
  benchmark::ClobberMemory();
  state.ResumeTiming();
}

// Copy of the back surface's pixels, rows 800 apart.
std::vector<uint32_t> BackPixels() {
  std::vector<uint32_t> out(kPixels);
  TSurfaceDesc desc;
  BackSurface->Lock(&desc);
  for (int y = 0; y < 600; ++y)
    std::memcpy(&out[y * 800], static_cast<const uint8_t*>(desc.lpSurface) + y * desc.lPitch, 3200);
  BackSurface->Unlock();
  return out;
}

std::vector<uint32_t> PeerPixels() {
  std::vector<uint32_t> out(kPixels);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) out[y * 800 + x] = Peer.Pixel(x, y);
  return out;
}

// Draws frame kFrame both ways and prints how the pixels differ: everywhere, on text strokes
// (a pixel either renderer's text alone sets), elsewhere.
void ComparePixels() {
  RestoreScene(Scene);
  RenderFrame();
  const std::vector<uint32_t> ours = BackPixels();
  Peer.Draw(Scene);
  const std::vector<uint32_t> theirs = PeerPixels();

  // The text alone, both ways, on black.
  std::vector<uint32_t> ourText(kPixels, 0);
  RestoreScene(Scene);
  SurfacePtr = ourText.data();
  DrawScroller();
  SurfacePtr = nullptr;
  Peer.Draw(Scene, false, false, true);
  const std::vector<uint32_t> theirText = PeerPixels();

  int64_t differ = 0, onText = 0, elsewhere = 0, textPixels = 0, textDiffer = 0;
  int minX = 800, maxX = -1, minY = 600, maxY = -1;
  for (size_t i = 0; i < kPixels; ++i) {
    const bool text = ourText[i] != 0 || theirText[i] != 0;
    textPixels += ourText[i] != 0;
    textDiffer += ourText[i] != theirText[i];
    if (ours[i] == theirs[i]) continue;
    ++differ;
    if (text) {
      ++onText;
    } else {
      ++elsewhere;
      const int x = static_cast<int>(i % 800), y = static_cast<int>(i / 800);
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
    }
  }
  PrintRow("pixels differing from the SDL peer (whole frame)", std::to_string(differ), "px",
           Fixed(100.0 * differ / kPixels, 3) + " % of frame", "only on text strokes",
           elsewhere == 0 ? "yes" : "NO");
  PrintRow("... of which on text strokes", std::to_string(onText), "px",
           Fixed(textDiffer ? 100.0 * textDiffer / textPixels : 0, 1) + " % of our " +
               std::to_string(textPixels) + " text px differ (text alone)");
  std::string where = "";
  if (elsewhere)
    where = "x " + std::to_string(minX) + ".." + std::to_string(maxX) + ", y " + std::to_string(minY) + ".." +
            std::to_string(maxY);
  PrintRow("... elsewhere (field, discs)", std::to_string(elsewhere), "px", where);
}

void BM_Floor(benchmark::State& state) {
  for (auto _ : state) {
    std::memset(Floor.data(), 0, kPixels * 4);
    benchmark::DoNotOptimize(Floor.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Floor);

// The floor with the buffer evicted before every memset.
void BM_FloorCold(benchmark::State& state) {
  for (auto _ : state) {
    Evict(state);
    std::memset(Floor.data(), 0, kPixels * 4);
    benchmark::DoNotOptimize(Floor.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FloorCold)->Iterations(kColdIterations);

// What stopping and restarting the timer leaves inside the timed part of an iteration; taken off
// both cold figures.
void BM_PauseOnly(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    state.ResumeTiming();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PauseOnly)->Iterations(1000);

// RenderFrame with the back surface evicted before every frame (RestoreScene happens before the
// eviction, so the scene's small state is cold too).
void BM_RenderFrameCold(benchmark::State& state) {
  for (auto _ : state) {
    RestoreScene(Scene);
    Evict(state);
    RenderFrame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderFrameCold)->Iterations(kColdIterations);

void BM_RenderFrame(benchmark::State& state) {
  for (auto _ : state) {
    RestoreScene(Scene);
    RenderFrame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderFrame);

void BM_SdlPeer(benchmark::State& state) {
  for (auto _ : state) {
    Peer.Draw(Scene);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SdlPeer);

// The parts of the frame one at a time.
void BM_PartClear(benchmark::State& state) {
  for (auto _ : state) {
    ClearSurface(0, BackSurface);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PartClear);

// Locks the back surface, runs `draw` on its pixels, unlocks.
template <typename F>
void WithLocked(F draw) {
  BackSurface->Lock(&SurfaceDesc);
  SurfacePtr = static_cast<uint32_t*>(SurfaceDesc.lpSurface);
  draw(SurfacePtr);
  BackSurface->Unlock();
  SurfacePtr = nullptr;
}

void BM_PartField(benchmark::State& state) {
  for (auto _ : state) WithLocked([](uint32_t* buf) { DrawField(buf); });
}
BENCHMARK(BM_PartField);

void BM_PartBalls(benchmark::State& state) {
  for (auto _ : state) {
    RestoreScene(Scene);
    WithLocked([](uint32_t*) {
      for (TBall& ball : Balls) StepBall(ball);
    });
  }
}
BENCHMARK(BM_PartBalls);

void BM_PartScroller(benchmark::State& state) {
  for (auto _ : state) {
    RestoreScene(Scene);
    WithLocked([](uint32_t*) { DrawScroller(); });
  }
}
BENCHMARK(BM_PartScroller);

// The program's rounding (llrint behind NaN and range checks) against a bare rintl of the same
// values: what the checks cost. 1000 calls per iteration on the font's and the discs' kind of values.
constexpr int kRoundCalls = 1000;  // calls per iteration of the two rounding benchmarks
void BM_Round(benchmark::State& state) {
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < kRoundCalls; ++i) sum += Round(std::sqrt(static_cast<long double>(400 - (i % 21) * (i % 21))) + i);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_Round);

void BM_RoundRint(benchmark::State& state) {
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < kRoundCalls; ++i)
      sum += static_cast<int64_t>(std::rint(std::sqrt(static_cast<long double>(400 - (i % 21) * (i % 21))) + i));
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_RoundRint);

// Round calls RenderFrame makes on the measured frame: four per stroke plus one for '+' and 'e'
// in the font, one per outline step and two per disc row in the balls, two per ball's move.
int64_t RoundCalls() {
  int64_t calls = 0;
  const int64_t length = static_cast<int64_t>(ScrollText.size());
  for (int64_t i = 0; i <= 30 && length; ++i) {
    const auto ch = static_cast<uint8_t>(ScrollText[(Scene.Frame / 5 + i) % length]);
    std::vector<TSegment> strokes;
    GlyphSegments(0, 0, ch, 15.0, 40.0, &strokes);
    calls += 4 * static_cast<int64_t>(strokes.size()) + ((ch == '+' || ch == 'e') && !strokes.empty());
  }
  for (const TBall& b : Scene.Balls) calls += OutlineSteps(b.Radius) + 1 + 2 * (b.Radius + 1) + 2;
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  if (!OpenOfflineScene(true, kSeed) || !Peer.Open()) return 1;
  AdvanceTo(kFrame);
  Scene = SaveScene();
  if (WantHeader(argc, argv)) PrintHeader();
  PrintSection("1. Whole frame (frame 600, seed 99)");
  int moving = 0;
  for (const TBall& b : Scene.Balls) moving += b.VX != 0 || b.VY != 0;
  PrintRow("balls in motion on the measured frame", std::to_string(moving) + " of " + std::to_string(kBallCount), "");
  ComparePixels();

  const TResults r = RunInterleaved(argc, argv, 15, 0.1);
  const double floor = MedianNs(r, "BM_Floor"), frame = MedianNs(r, "BM_RenderFrame"),
               peer = MedianNs(r, "BM_SdlPeer");
  PrintRow("floor: memset of 800x600x4 bytes", Fixed(floor / 1e3, 1), "us");
  PrintRow("RenderFrame", Fixed(frame / 1e3, 1), "us", Fixed(frame / floor, 2) + " x floor", "<= 1.3 x floor",
           frame / floor <= 1.3 ? "yes" : "NO");
  // benchmarks with a fixed iteration count carry it in their names
  const std::string cold = "/iterations:" + std::to_string(kColdIterations);
  const double pause = MedianNs(r, "BM_PauseOnly/iterations:1000");
  const double floorCold = MedianNs(r, "BM_FloorCold" + cold) - pause,
               frameCold = MedianNs(r, "BM_RenderFrameCold" + cold) - pause;
  PrintRow("floor, buffer evicted first (64 MB written between iterations)", Fixed(floorCold / 1e3, 1), "us",
           Fixed(floorCold / floor, 2) + " x floor in cache", "diagnostic", "");
  PrintRow("RenderFrame, buffer evicted first", Fixed(frameCold / 1e3, 1), "us",
           Fixed(frameCold / floorCold, 2) + " x cold floor", "<= 1.0 x cold floor",
           frameCold / floorCold <= 1.0 ? "yes" : "NO");
  PrintRow("... timer stop and restart, taken off both cold figures", Fixed(pause / 1e3, 2), "us", "", "diagnostic", "");
  PrintRow("SDL2 software-renderer peer, same frame", Fixed(peer / 1e3, 1), "us",
           Fixed(peer / frame, 2) + " x RenderFrame", ">= 3 x RenderFrame", peer / frame >= 3.0 ? "yes" : "NO");
  PrintRow("... part: clear (ClearSurface, memset of the locked pixels)", Fixed(MedianNs(r, "BM_PartClear") / 1e3, 1), "us",
           Fixed(MedianNs(r, "BM_PartClear") / floor, 2) + " x floor");
  PrintRow("... part: field (DrawField, buffer in cache)", Fixed(MedianNs(r, "BM_PartField") / 1e3, 1), "us",
           Fixed(MedianNs(r, "BM_PartField") / floor, 2) + " x floor");
  PrintRow("... part: 8 balls (StepBall)", Fixed(MedianNs(r, "BM_PartBalls") / 1e3, 1), "us");
  PrintRow("... part: scroller (DrawScroller)", Fixed(MedianNs(r, "BM_PartScroller") / 1e3, 1), "us");
  const double roundNs = MedianNs(r, "BM_Round") / kRoundCalls, rintNs = MedianNs(r, "BM_RoundRint") / kRoundCalls;
  const int64_t calls = RoundCalls();
  PrintRow("Round (llrint) + sqrtl, per call", Fixed(roundNs, 1), "ns",
           Fixed(roundNs / rintNs, 1) + " x a bare rintl (" + Fixed(rintNs, 1) + " ns)", "diagnostic", "");
  PrintRow("... Round calls on the measured frame: " + std::to_string(calls), Fixed(calls * roundNs / 1e3, 1), "us",
           "bare rintl: " + Fixed(calls * rintNs / 1e3, 1) + " us", "diagnostic", "");
  CloseOfflineScene();
  return 0;
}
