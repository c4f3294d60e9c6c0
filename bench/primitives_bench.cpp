// primitives_bench: nanoseconds per pixel written of the raster primitives (HLine, VLine,
// LineFlat, LineSteep, FillCircle) and of the font's DrawChar, each drawing about a whole
// buffer's worth of pixels per iteration into a plain 800 x 600 buffer, against the floor's
// nanoseconds per pixel (one memset of the buffer / 480000). Run by bench/run.sh.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/scene.h"
#include "bench_table.h"
#include "core/polychar.h"
#include "core/raster.h"
#include "scene_fixture.h"

namespace {

constexpr size_t kPixels = 800 * 600;   // pixels of the buffer
std::vector<uint32_t> Buffer(kPixels);  // what every primitive draws into
constexpr uint32_t kColor = 0xFFFF00;   // any colour

void BM_Floor(benchmark::State& state) {
  for (auto _ : state) {
    std::memset(Buffer.data(), 0, kPixels * 4);
    // DoNotOptimize lets the buffer's address escape and ClobberMemory makes the stores count as
    // observed. Without them the compiler could drop a memset whose result nothing reads.
    benchmark::DoNotOptimize(Buffer.data());
    benchmark::ClobberMemory();
  }
  state.counters["px"] = kPixels;
}
BENCHMARK(BM_Floor);

void BM_HLine(benchmark::State& state) {
  uint32_t* buf = Buffer.data();
  for (auto _ : state) {
    // Both ends are inclusive, so 0 to 799 is 800 pixels a row, and 600 rows give the 480000
    // reported in px.
    for (int y = 0; y < 600; ++y) HLine(0, y, 799, buf, kColor);
    benchmark::ClobberMemory();
  }
  state.counters["px"] = 600 * 800;
}
BENCHMARK(BM_HLine);

void BM_VLine(benchmark::State& state) {
  uint32_t* buf = Buffer.data();
  for (auto _ : state) {
    for (int x = 0; x < 800; ++x) VLine(x, 0, 599, buf, kColor);
    benchmark::ClobberMemory();
  }
  state.counters["px"] = 800 * 600;
}
BENCHMARK(BM_VLine);

void BM_LineFlat(benchmark::State& state) {
  uint32_t* buf = Buffer.data();
  for (auto _ : state) {
    // k / 2 reaches 299, so the far end stops at row 599 and each line stays inside the buffer.
    // Starting rows are used twice: k = 0 and k = 1 both run from row 0 to row 300. The x extent
    // is the longer side, hence 800 pixels per line.
    for (int k = 0; k < 600; ++k) LineFlat(0, k / 2, 799, k / 2 + 300, buf, kColor);
    benchmark::ClobberMemory();
  }
  state.counters["px"] = 600 * 800;
}
BENCHMARK(BM_LineFlat);

void BM_LineSteep(benchmark::State& state) {
  uint32_t* buf = Buffer.data();
  for (auto _ : state) {
    // Here y is the longer side, so each line counts 600 pixels. The rightmost one runs from x =
    // 399 to x = 699.
    for (int k = 0; k < 800; ++k) LineSteep(k / 2, 0, k / 2 + 300, 599, buf, kColor);
    benchmark::ClobberMemory();
  }
  state.counters["px"] = 800 * 600;
}
BENCHMARK(BM_LineSteep);

// Discs of radius r tiled over the buffer without overlap.
void BM_FillCircle(benchmark::State& state) {
  // A disc spans 2r + 1 pixels from cx - r to cx + r, so with this step neighbours touch but never
  // share a pixel.
  const int32_t r = static_cast<int32_t>(state.range(0)), step = 2 * r + 1;
  uint32_t* buf = Buffer.data();
  int64_t perDisc = 0;
  // Each i stands for a pair of rows, i above and i below the centre, of 2h + 1 pixels each. At i
  // = 0 both are the centre row, which is therefore counted twice, as in DiscWrites.
  for (int64_t i = 0; i <= r; ++i) perDisc += 2 * (2 * DiscHalfWidth(r, i) + 1);
  // This must agree with the loops below. For r = 20 the step is 41, giving 19 x 14 = 266 discs;
  // for r = 200 just one disc fits, so px is well under a full buffer.
  const int64_t discs = static_cast<int64_t>(800 / step) * (600 / step);
  for (auto _ : state) {
    for (int32_t cy = r; cy + r < 600; cy += step)
      for (int32_t cx = r; cx + r < 800; cx += step) FillCircle(cx, cy, r, buf, kColor);
    benchmark::ClobberMemory();
  }
  state.counters["px"] = static_cast<double>(discs * perDisc);
}
BENCHMARK(BM_FillCircle)->Arg(2)->Arg(20)->Arg(200);

// The scroller's 31 cells of frame 600, repeated on 14 text rows down the buffer.
void BM_DrawChar(benchmark::State& state) {
  uint32_t* buf = Buffer.data();
  std::vector<uint8_t> cells;
  const int64_t length = static_cast<int64_t>(Scene.ScrollText.size());
  // The length test ends the loop at once for an empty text, before the modulo could divide by
  // zero.
  for (int64_t i = 0; i <= 30 && length; ++i)
    cells.push_back(static_cast<uint8_t>(Scene.ScrollText[(120 + i) % length]));
  std::vector<TSegment> strokes;
  // The strokes only serve to count pixels, outside the timed loop. The offset 40 * row matches
  // the row spacing DrawChar is given below.
  for (int row = 0; row < 14; ++row) ScrollerSegments(600, 40 * row, &strokes);
  int64_t writes = 0;
  for (const TSegment& s : strokes) writes += SegmentWrites(s);
  for (auto _ : state) {
    for (int row = 0; row < 14; ++row)
      for (size_t i = 0; i < cells.size(); ++i)
        DrawChar(static_cast<int32_t>(100 + 20 * i), 30 + 40 * row, cells[i], 15.0, 40.0, kColor,
                 buf);
    benchmark::ClobberMemory();
  }
  state.counters["px"] = static_cast<double>(writes);
}
BENCHMARK(BM_DrawChar);

}  // namespace

int main(int argc, char** argv) {
  Scene.BufferWidth = 800;
  Scene.BufferHeight = 600;
  // The argument is the pitch in bytes: 3200 for rows of 800 four-byte pixels without padding. The
  // scene is filled in by hand because no surface is opened here, and this has to precede the
  // benchmark run.
  FillRowTable(800 * 4);
  Scene.NeedRowTable = false;
  const TResults r = RunInterleaved(argc, argv, 11, 0.05);
  if (WantHeader(argc, argv)) PrintHeader();
  PrintSection("2. Primitives (about 480000 pixels per iteration, plain buffer)");
  const double floorPx = MedianNs(r, "BM_Floor") / kPixels;
  PrintRow("floor: memset, per pixel", Fixed(floorPx, 3), "ns/px", "1.00 x floor");
  // The first string of each pair must equal the registered benchmark name, including the "/2"
  // style suffix that Arg adds, because the results are looked up by it.
  const char* names[][2] = {{"BM_HLine", "HLine, 800-pixel rows"},
                            {"BM_VLine", "VLine, 600-pixel columns"},
                            {"BM_LineFlat", "LineFlat, 800 x 300 diagonals"},
                            {"BM_LineSteep", "LineSteep, 300 x 600 diagonals"},
                            {"BM_FillCircle/2", "FillCircle r=2"},
                            {"BM_FillCircle/20", "FillCircle r=20 (a ball)"},
                            {"BM_FillCircle/200", "FillCircle r=200"},
                            {"BM_DrawChar", "DrawChar, scroller cells (15 x 40)"}};
  for (const auto& n : names) {
    // Dividing by the benchmark's own px makes rows with different pixel totals comparable.
    const double px = MedianNs(r, n[0]) / MedianCounter(r, n[0], "px");
    PrintRow(n[1], Fixed(px, 3), "ns/px", Fixed(px / floorPx, 2) + " x floor");
  }
  return 0;
}
