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

#include "core/scene.h"
#include "bench_table.h"
#include "core/mathutil.h"
#include "core/raster.h"
#include "scene_fixture.h"
#include "sdl_peer.h"

namespace {

constexpr uint32_t kSeed = 99;         // generator seed of the measured run
constexpr int64_t kFrame = 600;        // the frame measured: balls moving, text on screen
constexpr size_t kPixels = 800 * 600;  // pixels of the buffer

TSceneState Start;                     // the scene state RenderFrame draws frame kFrame from
TSdlPeer Peer;                         // the SDL2-only renderer
std::vector<uint32_t> Floor(kPixels);  // the memset target

// Two ways of making a run cold, chosen by the benchmark's argument:
// kBufferCold: the buffer's own cache lines are flushed to memory (clflush), the way the
// running demo finds its buffer after a tick's pause; the program's code and small tables stay
// cached. kAllCold: 64 MB of other memory is written, which pushes everything (the buffer, the
// code, the row table, the glyph strokes) out of every cache level (2 MB of L2 per core at most
// here, a shared L3 of up to 32 MB).
constexpr int kBufferCold = 0;
constexpr int kAllCold = 1;
constexpr size_t kEvictBytes = size_t{64} << 20;
std::vector<uint8_t> Evictor(kEvictBytes);  // the other memory of kAllCold
// Iterations of one cold repetition: each costs an eviction (up to a few ms) outside the timing.
constexpr int kColdIterations = 40;
// The back surface's pixels and their size in bytes, for kBufferCold; set by main.
uint8_t* BackBytes = nullptr;
size_t BackSize = 0;

// Flushes every cache line of [p, p + size) to memory.
void FlushLines(const void* p, size_t size) {
#if defined(__x86_64__) || defined(__i386__)
  const auto* bytes = static_cast<const char*>(p);
  for (size_t k = 0; k < size; k += 64) __builtin_ia32_clflush(bytes + k);
  __builtin_ia32_mfence();
#else
  (void)p;
  (void)size;
  std::memset(Evictor.data(), 1, kEvictBytes);  // no flush instruction: evict everything
#endif
}

// Makes the run cold as `how` says, with the timer stopped; `buffer` is what the run writes.
void Evict(benchmark::State& state, int how, const void* buffer, size_t size) {
  state.PauseTiming();
  if (how == kBufferCold) {
    FlushLines(buffer, size);
  } else {
    static uint8_t value = 0;
    std::memset(Evictor.data(), ++value, kEvictBytes);
  }
  benchmark::ClobberMemory();
  state.ResumeTiming();
}

// Copy of the back surface's pixels, rows 800 apart.
std::vector<uint32_t> BackPixels() {
  std::vector<uint32_t> out(kPixels);
  TPixelDesc desc;
  Scene.BackSurface->LockPixels(&desc);
  for (int y = 0; y < 600; ++y)
    std::memcpy(&out[y * 800], reinterpret_cast<const uint8_t*>(desc.Pixels) + y * desc.PitchBytes,
                3200);
  Scene.BackSurface->UnlockPixels();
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
  Scene = Start;
  RenderFrame();
  const std::vector<uint32_t> ours = BackPixels();
  Peer.Draw(Start);
  const std::vector<uint32_t> theirs = PeerPixels();

  // The text alone, both ways, on black.
  std::vector<uint32_t> ourText(kPixels, 0);
  Scene = Start;
  Scene.SurfacePtr = ourText.data();
  DrawScroller();
  Scene.SurfacePtr = nullptr;
  Peer.Draw(Start, false, false, true);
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
    where = "x " + std::to_string(minX) + ".." + std::to_string(maxX) + ", y " +
            std::to_string(minY) + ".." + std::to_string(maxY);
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
    Evict(state, static_cast<int>(state.range(0)), Floor.data(), kPixels * 4);
    std::memset(Floor.data(), 0, kPixels * 4);
    benchmark::DoNotOptimize(Floor.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FloorCold)->Arg(kBufferCold)->Arg(kAllCold)->Iterations(kColdIterations);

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

// RenderFrame with the back surface evicted before every frame (the state is put back before the
// eviction, so with kAllCold the scene's small state is cold too).
void BM_RenderFrameCold(benchmark::State& state) {
  for (auto _ : state) {
    Scene = Start;
    Evict(state, static_cast<int>(state.range(0)), BackBytes, BackSize);
    RenderFrame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderFrameCold)->Arg(kBufferCold)->Arg(kAllCold)->Iterations(kColdIterations);

void BM_RenderFrame(benchmark::State& state) {
  for (auto _ : state) {
    Scene = Start;
    RenderFrame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RenderFrame);

void BM_SdlPeer(benchmark::State& state) {
  for (auto _ : state) {
    Peer.Draw(Start);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SdlPeer);

// The parts of the frame one at a time.
// The clear alone, as a frame that cannot be drawn into still does it (a colour-fill blit).
void BM_PartClear(benchmark::State& state) {
  for (auto _ : state) {
    ClearSurface(0, Scene.BackSurface);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PartClear);

// Locks the back surface, runs `draw` on its pixels, unlocks.
template <typename F>
void WithLocked(F draw) {
  Scene.BackSurface->LockPixels(&Scene.SurfaceDesc);
  Scene.SurfacePtr = static_cast<uint32_t*>(Scene.SurfaceDesc.Pixels);
  draw(Scene.SurfacePtr);
  Scene.BackSurface->UnlockPixels();
  Scene.SurfacePtr = nullptr;
}

// What the frame does first: the black and the white field in one pass.
void BM_PartClearAndField(benchmark::State& state) {
  for (auto _ : state)
    WithLocked([](uint32_t* buf) {
      ClearAndDrawField(buf, Scene.SurfaceDesc.PitchBytes, Scene.SurfaceDesc.Height);
    });
}
BENCHMARK(BM_PartClearAndField);

void BM_PartClearAndFieldCold(benchmark::State& state) {
  for (auto _ : state) {
    Evict(state, kBufferCold, BackBytes, BackSize);
    WithLocked([](uint32_t* buf) {
      ClearAndDrawField(buf, Scene.SurfaceDesc.PitchBytes, Scene.SurfaceDesc.Height);
    });
  }
}
BENCHMARK(BM_PartClearAndFieldCold)->Arg(kBufferCold)->Iterations(kColdIterations);

// The field's spans drawn over whatever is there (the way a surface of another shape gets it).
void BM_PartField(benchmark::State& state) {
  for (auto _ : state) WithLocked([](uint32_t* buf) { DrawField(buf); });
}
BENCHMARK(BM_PartField);

void BM_PartBalls(benchmark::State& state) {
  for (auto _ : state) {
    Scene = Start;
    WithLocked([](uint32_t*) {
      for (TBall& ball : Scene.Balls) StepBall(ball);
    });
  }
}
BENCHMARK(BM_PartBalls);

void BM_PartScroller(benchmark::State& state) {
  for (auto _ : state) {
    Scene = Start;
    WithLocked([](uint32_t*) { DrawScroller(); });
  }
}
BENCHMARK(BM_PartScroller);

// The program's rounding (llrint behind NaN and range checks) against a bare rintl of the same
// values: what the checks cost. 1000 calls per iteration on the font's and the discs' kind of
// values.
constexpr int kRoundCalls = 1000;  // calls per iteration of the two rounding benchmarks
void BM_Round(benchmark::State& state) {
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < kRoundCalls; ++i)
      sum += Round(std::sqrt(static_cast<long double>(400 - (i % 21) * (i % 21))) + i);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_Round);

void BM_RoundRint(benchmark::State& state) {
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < kRoundCalls; ++i)
      sum += static_cast<int64_t>(
          std::rint(std::sqrt(static_cast<long double>(400 - (i % 21) * (i % 21))) + i));
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_RoundRint);

}  // namespace

int main(int argc, char** argv) {
  if (!StartScene(nullptr, true, kSeed) || !Peer.Open()) return 1;
  AdvanceTo(kFrame);
  Start = Scene;
  TPixelDesc desc;
  if (!Scene.BackSurface->LockPixels(&desc)) return 1;
  BackBytes = reinterpret_cast<uint8_t*>(desc.Pixels);
  BackSize = static_cast<size_t>(desc.PitchBytes) * desc.Height;
  Scene.BackSurface->UnlockPixels();
  if (WantHeader(argc, argv)) PrintHeader();
  PrintSection("1. Whole frame (frame 600, seed 99)");
  int moving = 0;
  for (const TBall& b : Start.Balls) moving += b.VX != 0 || b.VY != 0;
  PrintRow("balls in motion on the measured frame",
           std::to_string(moving) + " of " + std::to_string(kBallCount), "");
  ComparePixels();

  const TResults r = RunInterleaved(argc, argv, 15, 0.1);
  const double floor = MedianNs(r, "BM_Floor"), frame = MedianNs(r, "BM_RenderFrame"),
               peer = MedianNs(r, "BM_SdlPeer");
  PrintRow("floor: memset of 800x600x4 bytes", Fixed(floor / 1e3, 1), "us");
  PrintRow("RenderFrame", Fixed(frame / 1e3, 1), "us", Fixed(frame / floor, 2) + " x floor",
           "<= 1.3 x floor", frame / floor <= 1.3 ? "yes" : "NO");
  // benchmarks with a fixed iteration count carry it in their names
  auto cold = [&](const char* name, int how) {
    return MedianNs(r, std::string(name) + "/" + std::to_string(how) +
                           "/iterations:" + std::to_string(kColdIterations)) -
           MedianNs(r, "BM_PauseOnly/iterations:1000");
  };
  const double floorCold = cold("BM_FloorCold", kBufferCold),
               frameCold = cold("BM_RenderFrameCold", kBufferCold);
  PrintRow("floor, buffer flushed from the caches first", Fixed(floorCold / 1e3, 1), "us",
           Fixed(floorCold / floor, 2) + " x floor in cache", "diagnostic", "");
  PrintRow("RenderFrame, buffer flushed from the caches first", Fixed(frameCold / 1e3, 1), "us",
           Fixed(frameCold / floorCold, 2) + " x cold floor", "<= 1.0 x cold floor",
           frameCold / floorCold <= 1.0 ? "yes" : "NO");
  const double floorAll = cold("BM_FloorCold", kAllCold),
               frameAll = cold("BM_RenderFrameCold", kAllCold);
  PrintRow("floor, everything evicted first (64 MB written)", Fixed(floorAll / 1e3, 1), "us",
           Fixed(floorAll / floor, 2) + " x floor in cache", "diagnostic", "");
  PrintRow("RenderFrame, everything evicted first (code and tables too)", Fixed(frameAll / 1e3, 1),
           "us", Fixed(frameAll / floorAll, 2) + " x its cold floor", "diagnostic", "");
  PrintRow("... timer stop and restart, taken off every cold figure",
           Fixed(MedianNs(r, "BM_PauseOnly/iterations:1000") / 1e3, 2), "us", "", "diagnostic", "");
  PrintRow("SDL2 software-renderer peer, same frame", Fixed(peer / 1e3, 1), "us",
           Fixed(peer / frame, 2) + " x RenderFrame", ">= 3 x RenderFrame",
           peer / frame >= 3.0 ? "yes" : "NO");
  PrintRow("... part: clear and field in one pass (ClearAndDrawField, buffer in cache)",
           Fixed(MedianNs(r, "BM_PartClearAndField") / 1e3, 1), "us",
           Fixed(MedianNs(r, "BM_PartClearAndField") / floor, 2) + " x floor");
  const double passCold = cold("BM_PartClearAndFieldCold", kBufferCold);
  PrintRow("... the same, buffer flushed first", Fixed(passCold / 1e3, 1), "us",
           Fixed(passCold / floorCold, 2) + " x cold floor");
  PrintRow("... alone: clear (ClearSurface, memset of the surface)",
           Fixed(MedianNs(r, "BM_PartClear") / 1e3, 1), "us",
           Fixed(MedianNs(r, "BM_PartClear") / floor, 2) + " x floor", "diagnostic", "");
  PrintRow("... alone: field spans (DrawField over the frame)",
           Fixed(MedianNs(r, "BM_PartField") / 1e3, 1), "us",
           Fixed(MedianNs(r, "BM_PartField") / floor, 2) + " x floor", "diagnostic", "");
  PrintRow("... part: 8 balls (StepBall)", Fixed(MedianNs(r, "BM_PartBalls") / 1e3, 1), "us");
  PrintRow("... part: scroller (DrawScroller)", Fixed(MedianNs(r, "BM_PartScroller") / 1e3, 1),
           "us");
  const double roundNs = MedianNs(r, "BM_Round") / kRoundCalls,
               rintNs = MedianNs(r, "BM_RoundRint") / kRoundCalls;
  PrintRow("Round (llrint) + sqrtl, per call", Fixed(roundNs, 1), "ns",
           Fixed(roundNs / rintNs, 1) + " x a bare rintl (" + Fixed(rintNs, 1) + " ns)",
           "diagnostic", "");
  EndScene();
  return 0;
}
