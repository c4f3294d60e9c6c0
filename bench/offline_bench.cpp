// offline_bench: frames per second of the offline renderer with and without PNG writing, both
// in-process (RenderFrame, plus WritePng of every frame as the offline renderer does it) and as
// the real program (`tindrova --render N --out DIR`, every frame written against --every large
// enough to write only the first), the two kinds of run alternated. Run by bench/run.sh with
// --binary=PATH of the program.
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/resource.h>
#include <zlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/scene.h"
#include "bench_table.h"
#include "services/pngwrite.h"
#include "core/raster.h"
#include "scene_fixture.h"

namespace {

std::string OutDir;              // scratch folder for the PNG files; made and removed by main
std::vector<uint32_t> Frame600;  // a copy of frame 600 (seed 99), 800 pixels a row; made by main

void BM_FrameOnly(benchmark::State& state) {
  // The scene is not put back between iterations, so each call carries on from the state the
  // previous one left.
  for (auto _ : state) RenderFrame();
}
BENCHMARK(BM_FrameOnly);

void BM_FrameAndPng(benchmark::State& state) {
  // Both names lie in the same folder, so the rename stays within one filesystem and replaces the
  // previous frame.png; the folder does not grow with the iteration count.
  const std::string temp = OutDir + "/.frame.png.part", final = OutDir + "/frame.png";
  for (auto _ : state) {
    RenderFrame();
    TPixelDesc desc;
    Scene.BackSurface->LockPixels(&desc);
    // WritePng takes the row stride in pixels, hence the pitch in bytes divided by 4.
    const bool ok = WritePng(temp, static_cast<const uint32_t*>(desc.Pixels), Scene.BufferWidth,
                             Scene.BufferHeight, desc.PitchBytes / 4, nullptr);
    Scene.BackSurface->UnlockPixels();
    if (!ok || std::rename(temp.c_str(), final.c_str()) != 0)
      state.SkipWithError("cannot write the PNG");
  }
}
BENCHMARK(BM_FrameAndPng);

// The encoder settings compared below: libpng's row filter and zlib's strategy, at level 1.
struct TPngVariant {
  int filter;  // PNG_FILTER_* mask; PNG_ALL_FILTERS lets libpng pick per row (its default)
  int strategy;
  const char* name;
};
// The position in this table is the benchmark's argument and also the index main uses to look up
// the result and its label. Registration and printing both follow the table's size, so a new entry
// needs no other change.
const TPngVariant kPngVariants[] = {
    {PNG_ALL_FILTERS, Z_DEFAULT_STRATEGY, "adaptive filter, default strategy"},
    {PNG_ALL_FILTERS, Z_RLE, "adaptive filter, Z_RLE"},
    {PNG_FILTER_NONE, Z_DEFAULT_STRATEGY, "filter NONE, default strategy"},
    {PNG_FILTER_NONE, Z_RLE, "filter NONE, Z_RLE"},
    {PNG_FILTER_NONE, Z_HUFFMAN_ONLY, "filter NONE, Z_HUFFMAN_ONLY"},
    {PNG_FILTER_SUB, Z_DEFAULT_STRATEGY, "filter SUB, default strategy"},
    {PNG_FILTER_SUB, Z_RLE, "filter SUB, Z_RLE"},
    {PNG_FILTER_SUB, Z_HUFFMAN_ONLY, "filter SUB, Z_HUFFMAN_ONLY"},
    {PNG_FILTER_UP, Z_DEFAULT_STRATEGY, "filter UP, default strategy"},
    {PNG_FILTER_UP, Z_RLE, "filter UP, Z_RLE"},
    {PNG_FILTER_UP, Z_HUFFMAN_ONLY, "filter UP, Z_HUFFMAN_ONLY"},
};

// libpng hands over each piece of output here; the io pointer is the vector EncodePng registered
// with png_set_write_fn.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Must be given even though it does nothing: with a null flush function libpng falls back to its
// default, which treats the io pointer as a FILE*.
void NoFlush(png_structp) {}

// Encodes the locked frame into memory as WritePng does (RGB, BGR + filler transforms, level 1),
// with the variant's filter and strategy. Returns the encoded size, or 0 on failure.
size_t EncodePng(const uint32_t* pixels, int32_t pitchPixels, const TPngVariant& v,
                 std::vector<unsigned char>* out) {
  // Keeps the capacity, so repeated encodes reuse the same memory.
  out->clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, which then returns nonzero, so one
  // cleanup path serves both failed creation and any error in the calls below. `png` and `info`
  // are not reassigned after it and so keep their values across the jump.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_set_write_fn(png, out, AppendBytes, NoFlush);
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, v.strategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, v.filter);
  png_set_IHDR(png, info, Scene.BufferWidth, Scene.BufferHeight, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The header promises three 8-bit channels, while the rows hold four bytes per pixel. On a
  // little-endian machine 0x00112233 lies in memory as 33 22 11 00: the filler setting drops the
  // 00 and the BGR setting makes the rest 11 22 33. Both must be set before the first row.
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int32_t y = 0; y < Scene.BufferHeight; ++y) {
    png_write_row(png,
                  reinterpret_cast<png_const_bytep>(pixels + static_cast<size_t>(y) * pitchPixels));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out->size();
}

// One variant on one fixed frame (frame 600), into memory.
void BM_PngVariant(benchmark::State& state) {
  const TPngVariant& v = kPngVariants[state.range(0)];
  std::vector<unsigned char> out;
  // 2 MiB is more than the 1,440,000 bytes of raw RGB in an 800 x 600 frame, so growing the vector
  // should not disturb the timing.
  out.reserve(2 << 20);
  size_t size = 0;
  // Frame600 is packed without padding, so its stride is the width itself.
  for (auto _ : state) size = EncodePng(Frame600.data(), Scene.BufferWidth, v, &out);
  if (size == 0) state.SkipWithError("libpng failed");
  // Size from the last iteration; the input is the same each time. main reads it back through
  // MedianCounter.
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PngVariant)->DenseRange(0, static_cast<int>(std::size(kPngVariants)) - 1);

// Runs the program; returns its user + system CPU seconds (wall seconds in *wall), or -1.
double RunProgram(const std::vector<std::string>& args, double* wall) {
  std::vector<char*> argv;
  // The pointers borrow the strings of `args`; execv wants non-const pointers and a null entry at
  // the end.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Started before the fork, so the wall time covers process start and exit as well as the work.
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit keeps the child from flushing its copy of the parent's
    // stdio buffers or running exit handlers, and the nonzero status makes the parent return -1.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // The fork result is tested first because wait4 with -1 would wait for any child. Death by
  // signal counts as failure too, and on failure *wall is left untouched. wait4 fills `usage` for
  // this child alone, so earlier runs do not add up in it.
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary;
  // --binary is kept out of the list passed to RunInterleaved, which exits on flags the library
  // does not know.
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--binary=", 9) == 0)
      binary = argv[i] + 9;
    else
      rest.push_back(argv[i]);
  }
  // mkdtemp overwrites the X's in place, so this has to be a writable array.
  char pattern[] = "/tmp/tindrova-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  OutDir = pattern;
  if (!StartScene(nullptr, true, 99)) return 1;
  // Frame 600 must be copied before the benchmarks run: BM_PngVariant reads the copy, and the
  // rendering benchmarks move the scene on.
  AdvanceTo(600);
  {
    TPixelDesc desc;
    Scene.BackSurface->LockPixels(&desc);
    // Copied row by row so that any padding at the end of a surface row is left out.
    for (int32_t y = 0; y < Scene.BufferHeight; ++y) {
      const auto* row = static_cast<const uint32_t*>(desc.Pixels) +
                        static_cast<size_t>(y) * (desc.PitchBytes / 4);
      Frame600.insert(Frame600.end(), row, row + Scene.BufferWidth);
    }
    Scene.BackSurface->UnlockPixels();
  }
  const TResults r = RunInterleaved(static_cast<int>(rest.size()), rest.data(), 9, 0.2);
  if (WantHeader(argc, argv)) PrintHeader();
  PrintSection("3. Offline renderer");
  // These are medians of CPU time, so time spent waiting for the disk does not show in the frame
  // rates below.
  const double frame = MedianNs(r, "BM_FrameOnly"), png = MedianNs(r, "BM_FrameAndPng");
  // Nanoseconds per frame turned into a rate: 500,000 ns gives 1e9 / 500,000 = 2000 frames/s.
  PrintRow("in-process: RenderFrame, no PNG", Fixed(1e9 / frame, 0), "frames/s");
  PrintRow("in-process: RenderFrame + WritePng every frame", Fixed(1e9 / png, 1), "frames/s",
           Fixed(png / frame, 1) + " x slower");
  // What the second benchmark adds to the first: locking, encoding, writing and renaming. With 100
  // us for the frame and 1300 us for both, it is 1200 us, or 12 x, which meets the limit of 15.
  const double pngOnly = png - frame;
  PrintRow("WritePng's own cost per frame (file written, renamed)", Fixed(pngOnly / 1e3, 0), "us",
           Fixed(pngOnly / frame, 1) + " x the frame's own cost (" + Fixed(frame / 1e3, 0) + " us)",
           "<= 15 x the frame", pngOnly <= 15 * frame ? "yes" : "NO");
  for (size_t i = 0; i < std::size(kPngVariants); ++i) {
    const std::string name = "BM_PngVariant/" + std::to_string(i);
    const double ns = MedianNs(r, name);
    PrintRow(std::string("... encoder: ") + kPngVariants[i].name + ", frame 600 into memory",
             Fixed(ns / 1e3, 0), "us",
             Fixed(ns / frame, 1) + " x the frame; " +
                 Fixed(MedianCounter(r, name, "bytes") / 1024, 1) + " KB",
             "diagnostic");
  }
  if (!binary.empty()) {
    constexpr int kFrames = 300, kRuns = 5;
    std::vector<double> withCpu, withoutCpu, withWall, withoutWall;
    for (int k = 0; k < kRuns; ++k) {
      // 1 writes every frame, 0 only the first. Alternating them inside each round spreads slow
      // changes in the machine's speed over both kinds.
      for (int png : {1, 0}) {
        const std::string dir = OutDir + "/run";
        // Each run starts without leftovers from the one before; a folder that does not exist yet
        // is no error here.
        std::filesystem::remove_all(dir);
        double wall = 0;
        const double cpu = RunProgram({binary, "--render", std::to_string(kFrames), "--out", dir,
                                       "--every", png ? "1" : "1000000000", "--seed", "99"},
                                      &wall);
        if (cpu < 0) {
          std::fprintf(stderr, "offline_bench: %s failed\n", binary.c_str());
          return 1;
        }
        (png ? withCpu : withoutCpu).push_back(cpu);
        (png ? withWall : withoutWall).push_back(wall);
        std::fputc('.', stderr);
      }
    }
    std::fputc('\n', stderr);
    // CPU seconds for a whole run of kFrames frames. With a = 0.5 and b = 6 the rows show 600 and
    // 50 frames/s, and 12.0 x slower.
    const double a = Median(withoutCpu), b = Median(withCpu);
    PrintRow("tindrova --render 300, --every 1e9 (one PNG), CPU time", Fixed(kFrames / a, 0),
             "frames/s", "wall " + Fixed(kFrames / Median(withoutWall), 0) + " frames/s");
    PrintRow(
        "tindrova --render 300, --every 1 (300 PNGs), CPU time", Fixed(kFrames / b, 1), "frames/s",
        Fixed(b / a, 1) + " x slower; wall " + Fixed(kFrames / Median(withWall), 1) + " frames/s");
  }
  EndScene();
  std::filesystem::remove_all(OutDir);
  return 0;
}
