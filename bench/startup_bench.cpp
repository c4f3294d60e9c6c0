// Music start-up benchmark: the time from constructing the player to Open and Play returning
// (what the music adds before the first frame), for a 3 s tune and a 10-minute tune made by
// joining the shipped tune's frames (tests/music_fixtures.h) into temporary files. Run by
// bench/run.sh.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_table.h"
#include "music_fixtures.h"
#include "platform/mediaplayer.h"

#ifndef TINDROVA_TUNE
#error "TINDROVA_TUNE must point at the shipped tindrova.mp3"
#endif

namespace {

// The two temporary tunes, indexed by the benchmark's argument; written by main before the runs.
std::string g_tunes[2];

// Writes `seconds` of music at 44.1 kHz by repeating `frames` from the start; returns false
// when the file cannot be written.
bool WriteTune(const std::string& path, const std::vector<std::string>& frames, double seconds) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const long count = static_cast<long>(seconds * 44100 / 1152) + 1;
  for (long i = 0; i < count; ++i) out << frames[static_cast<size_t>(i) % frames.size()];
  return static_cast<bool>(out.flush());
}

void BM_OpenAndPlay(benchmark::State& state) {
  const std::string& tune = g_tunes[state.range(0)];
  for (auto _ : state) {
    auto* player = new TMediaPlayer;
    player->FileName = tune;
    if (!player->Open()) {
      state.SkipWithError(player->ErrorText().c_str());
      delete player;
      break;
    }
    player->Play();
    state.PauseTiming();
    delete player;  // stops and closes
    state.ResumeTiming();
  }
}
// A fixed count: closing the device (untimed) costs far more than the timed part.
BENCHMARK(BM_OpenAndPlay)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  std::ifstream in(TINDROVA_TUNE, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::vector<std::string> frames = music_fixtures::MusicFrames(bytes.str());
  char dir[] = "/tmp/tindrova-startup-bench-XXXXXX";
  if (frames.size() < 100 || !mkdtemp(dir)) {
    std::fprintf(stderr, "startup_bench: cannot read %s or make a temporary folder\n",
                 TINDROVA_TUNE);
    return 1;
  }
  g_tunes[0] = std::string(dir) + "/three-seconds.mp3";
  g_tunes[1] = std::string(dir) + "/ten-minutes.mp3";
  const bool written = WriteTune(g_tunes[0], frames, 3) && WriteTune(g_tunes[1], frames, 600);
  std::ifstream longTune(g_tunes[1], std::ios::binary | std::ios::ate);
  const double longMB = static_cast<double>(longTune.tellg()) / (1 << 20);
  TResults r;
  if (written) r = RunInterleaved(argc, argv, 11, 0.3);
  for (const std::string& t : g_tunes) unlink(t.c_str());
  rmdir(dir);
  if (!written) {
    std::fprintf(stderr, "startup_bench: cannot write the tunes\n");
    return 1;
  }

  if (WantHeader(argc, argv)) PrintHeader();
  PrintSection(
      "4b. Music start-up: player constructed to Open + Play returned (SDL dummy audio, no length "
      "header)");
  const std::string shortRun = "BM_OpenAndPlay/0/iterations:10/process_time";
  const std::string longRun = "BM_OpenAndPlay/1/iterations:10/process_time";
  const double shortWall = MedianWallNs(r, shortRun) / 1e6,
               longWall = MedianWallNs(r, longRun) / 1e6;
  const double shortCpu = MedianNs(r, shortRun) / 1e6, longCpu = MedianNs(r, longRun) / 1e6;
  const double ratio = longWall / shortWall;
  PrintRow("time to first frame, 3 s tune (wall)", Fixed(shortWall, 2), "ms",
           "CPU " + Fixed(shortCpu, 2) + " ms");
  PrintRow("time to first frame, 10 min tune (" + Fixed(longMB, 1) + " MB, wall)",
           Fixed(longWall, 2), "ms",
           Fixed(ratio, 2) + " x the 3 s tune; CPU " + Fixed(longCpu, 2) + " ms (" +
               Fixed(longCpu / shortCpu, 2) + " x)",
           "<= 1.25 x the 3 s tune", ratio <= 1.25 ? "yes" : "NO");
  return 0;
}
