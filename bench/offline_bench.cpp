// offline_bench: frames per second of the offline renderer with and without PNG writing, both
// in-process (RenderFrame, plus WritePng of every frame as the offline renderer does it) and as
// the real program (`tindrova --render N --out DIR`, every frame written against --every large
// enough to write only the first), the two kinds of run alternated. Run by bench/run.sh with
// --binary=PATH of the program.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "scene.h"
#include "bench_table.h"
#include "platform/pngwrite.h"
#include "raster.h"
#include "scene_fixture.h"

namespace {

std::string OutDir;  // scratch folder for the PNG files; made and removed by main

void BM_FrameOnly(benchmark::State& state) {
  for (auto _ : state) RenderFrame();
}
BENCHMARK(BM_FrameOnly);

void BM_FrameAndPng(benchmark::State& state) {
  const std::string temp = OutDir + "/.frame.png.part", final = OutDir + "/frame.png";
  for (auto _ : state) {
    RenderFrame();
    TSurfaceDesc desc;
    BackSurface->Lock(&desc);
    const bool ok = WritePng(temp, static_cast<const uint32_t*>(desc.lpSurface), BufferWidth, BufferHeight,
                             desc.lPitch / 4, nullptr);
    BackSurface->Unlock();
    if (!ok || std::rename(temp.c_str(), final.c_str()) != 0) state.SkipWithError("cannot write the PNG");
  }
}
BENCHMARK(BM_FrameAndPng);

// Runs the program; returns its user + system CPU seconds (wall seconds in *wall), or -1.
double RunProgram(const std::vector<std::string>& args, double* wall) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--binary=", 9) == 0)
      binary = argv[i] + 9;
    else
      rest.push_back(argv[i]);
  }
  char pattern[] = "/tmp/tindrova-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  OutDir = pattern;
  if (!OpenOfflineScene(true, 99)) return 1;
  const TResults r = RunInterleaved(static_cast<int>(rest.size()), rest.data(), 9, 0.2);
  if (WantHeader(argc, argv)) PrintHeader();
  PrintSection("3. Offline renderer");
  const double frame = MedianNs(r, "BM_FrameOnly"), png = MedianNs(r, "BM_FrameAndPng");
  PrintRow("in-process: RenderFrame, no PNG", Fixed(1e9 / frame, 0), "frames/s");
  PrintRow("in-process: RenderFrame + WritePng every frame", Fixed(1e9 / png, 1), "frames/s",
           Fixed(png / frame, 1) + " x slower");
  if (!binary.empty()) {
    constexpr int kFrames = 300, kRuns = 5;
    std::vector<double> withCpu, withoutCpu, withWall, withoutWall;
    for (int k = 0; k < kRuns; ++k) {
      for (int png : {1, 0}) {
        const std::string dir = OutDir + "/run";
        std::filesystem::remove_all(dir);
        double wall = 0;
        const double cpu = RunProgram({binary, "--render", std::to_string(kFrames), "--out", dir, "--every",
                                       png ? "1" : "1000000000", "--seed", "99"},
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
    const double a = Median(withoutCpu), b = Median(withCpu);
    PrintRow("tindrova --render 300, --every 1e9 (one PNG), CPU time", Fixed(kFrames / a, 0), "frames/s",
             "wall " + Fixed(kFrames / Median(withoutWall), 0) + " frames/s");
    PrintRow("tindrova --render 300, --every 1 (300 PNGs), CPU time", Fixed(kFrames / b, 1), "frames/s",
             Fixed(b / a, 1) + " x slower; wall " + Fixed(kFrames / Median(withWall), 1) + " frames/s");
  }
  CloseOfflineScene();
  std::filesystem::remove_all(OutDir);
  return 0;
}
