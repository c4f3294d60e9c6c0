// scaling_bench: a bench-only variant of the frame (clear, field, N discs drawn with CircleHit
// and FillCircle, scroller) on the real back surface, for N = 0, 8, 32, 128 discs of radius 2, 10,
// 20 and 40, to show that the frame's cost follows the pixels it writes: prints nanoseconds per
// frame and per pixel written. The program's own scene is not touched. Run by bench/run.sh.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/scene.h"
#include "bench_table.h"
#include "core/raster.h"
#include "scene_fixture.h"

namespace {

constexpr int64_t kFrame = 600;  // scroller position of every measured frame
struct TDisc {
  int32_t x, y;
  uint32_t color;
};

// N discs of radius r at fixed pseudo-random places wholly inside the buffer.
std::vector<TDisc> Discs(int n, int32_t r) {
  std::vector<TDisc> out;
  uint32_t s = 12345;
  auto next = [&s](uint32_t range) {
    s = s * 1664525u + 1013904223u;
    return static_cast<int32_t>((static_cast<uint64_t>(s) * range) >> 32);
  };
  for (int k = 0; k < n; ++k) {
    const int32_t x = r + next(800 - 2 * r), y = r + next(600 - 2 * r);
    out.push_back({x, y, 0x808080u + static_cast<uint32_t>(next(0x7F7F7F))});
  }
  return out;
}

int64_t TextWrites() {
  std::vector<TSegment> strokes;
  ScrollerSegments(kFrame, 0, &strokes);
  int64_t writes = 0;
  for (const TSegment& s : strokes) writes += SegmentWrites(s);
  return writes;
}

void BM_Scene(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int32_t r = static_cast<int32_t>(state.range(1));
  const std::vector<TDisc> discs = Discs(n, r);
  for (auto _ : state) {
    ClearSurface(0, Scene.BackSurface);
    Scene.BackSurface->LockPixels(&Scene.SurfaceDesc);
    Scene.SurfacePtr = static_cast<uint32_t*>(Scene.SurfaceDesc.Pixels);
    DrawField(Scene.SurfacePtr);
    for (const TDisc& d : discs) {
      CircleHit(d.x, d.y, r, Scene.SurfacePtr, d.color, 0xFFFFFF);
      FillCircle(d.x, d.y, r, Scene.SurfacePtr, d.color);
    }
    Scene.FrameCount = kFrame;
    DrawScroller();
    Scene.BackSurface->UnlockPixels();
    Scene.SurfacePtr = nullptr;
    benchmark::ClobberMemory();
  }
  const int64_t touched = 800 * 600 + FieldWrites() + n * DiscWrites(r) + TextWrites();
  state.counters["px"] = static_cast<double>(touched);
}
BENCHMARK(BM_Scene)->Args({0, 0})->ArgsProduct({{8, 32, 128}, {2, 10, 20, 40}});

// The floor, for scale.
std::vector<uint32_t> Floor(800 * 600);  // the memset target
void BM_Floor(benchmark::State& state) {
  for (auto _ : state) {
    std::memset(Floor.data(), 0, Floor.size() * 4);
    benchmark::DoNotOptimize(Floor.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Floor);

}  // namespace

int main(int argc, char** argv) {
  if (!StartScene(nullptr, true, 99)) return 1;
  AdvanceTo(2);  // fills the row table from the surface's pitch
  const TResults r = RunInterleaved(argc, argv, 9, 0.05);
  if (WantHeader(argc, argv)) PrintHeader();
  PrintSection("4. Scaling: clear + field + N discs (CircleHit + FillCircle) + scroller");
  const double floor = MedianNs(r, "BM_Floor");
  PrintRow("floor: memset, per pixel", Fixed(floor / 480000, 3), "ns/px");
  const double base = MedianNs(r, "BM_Scene/0/0");
  auto row = [&](int n, int rad) {
    const std::string name = "BM_Scene/" + std::to_string(n) + "/" + std::to_string(rad);
    const double ns = MedianNs(r, name), px = MedianCounter(r, name, "px");
    PrintRow("N=" + std::to_string(n) + " r=" + std::to_string(rad) + ": " + Fixed(ns / 1e3, 1) +
                 " us/frame, " + Fixed(px / 1e3, 0) + " k px written",
             Fixed(ns / px, 3), "ns/px",
             n ? Fixed((ns - base) / (px - MedianCounter(r, "BM_Scene/0/0", "px")), 3) +
                     " ns/px above N=0"
               : "");
  };
  row(0, 0);
  for (int n : {8, 32, 128})
    for (int rad : {2, 10, 20, 40}) row(n, rad);
  EndScene();
  return 0;
}
