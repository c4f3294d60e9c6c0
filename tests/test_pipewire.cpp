// The tune on PipeWire through its PulseAudio layer (what SDL picks there): a private PipeWire
// (its own D-Bus session, WirePlumber, pipewire-pulse, a null sink) started by the test, the demo
// played headless on it and stopped for short spells, the sink's monitor recorded with parec. The
// recording must hold the whole tune without a gap of digital silence that the tune itself lacks. Run by CTest;
// skipped where PipeWire is not installed or cannot start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "music_fixtures.h"
#include "pipewire_server.h"
#include "run_program.h"
#include "sound_compare.h"
#include "xserver.h"

#ifndef TINDROVA_TUNE
#error "TINDROVA_TUNE must point at the shipped tindrova.mp3"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long kRate = 44100;  // the tune's rate, and the recording's

class PipeWirePlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("pipewire");
    ASSERT_FALSE(dir_.empty());
    fs::create_directories(dir_ + "/server");
    server_ = std::make_unique<PipeWireServer>(dir_ + "/server");
    if (!server_->ready()) GTEST_SKIP() << "PipeWire cannot start here: " << server_->error();
  }
  void TearDown() override {
    server_.reset();
    if (dir_.empty()) return;
    if (HasFailure())
      std::printf("recording and logs kept in %s\n", dir_.c_str());
    else
      fs::remove_all(dir_);
  }

  // One run of the tune in dir_ (tindrova.mp3), headless, through SDL's PulseAudio driver,
  // recorded from the sink's monitor into *heard. From 1.5 s on, the demo is stopped for
  // `stallMs` every 0.7 s (SIGSTOP, SIGCONT): a busy desktop that leaves it unscheduled that long.
  ProgramResult PlayAndRecord(int attempt, int stallMs, int* stalls, Sound* heard) {
    const std::string recording = dir_ + "/monitor-" + std::to_string(attempt) + ".raw";
    const pid_t recorder = server_->Record(recording, kRate, 20);
    EXPECT_GT(recorder, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<std::string> env = server_->Env();
    env.insert(env.end(), {"SDL_VIDEODRIVER=offscreen", "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=pulseaudio"});
    ProgramResult r;
    {
      BackgroundRun demo(TINDROVA_BINARY, {"--window"}, dir_, env, 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      const std::vector<pid_t> pids = ChildrenNamed("tindrova");
      *stalls = 0;
      while (pids.size() == 1 && !demo.Done()) {
        kill(pids[0], SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
        kill(pids[0], SIGCONT);
        ++*stalls;
        for (int i = 0; i < 70 && !demo.Done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      r = demo.Wait();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    StopProcess(recorder);
    *heard = ReadRecording(recording);
    return r;
  }

  std::string dir_;
  std::unique_ptr<PipeWireServer> server_;
};

// The tune's first 12 s through the PulseAudio layer, SDL's choice where PipeWire runs (SDL's
// own PipeWire driver drops out more: BENCHMARKS.md), with the demo stopped for 45 ms every
// 0.7 s. The device's buffer rides that out (a 46 ms one drops out at every stop): the
// recording holds the whole tune, no gap that the tune itself lacks, and from its first to its
// last sound as long as the tune's (a gap pushes the rest later). The demo ends by itself with 0.
// A stall of the shared machine on top of ours can still starve any buffer: a run with gaps is
// played once more, and the test fails when both have gaps.
TEST_F(PipeWirePlayback, RidesOutShortStallsWithoutGaps) {
  const std::string whole = ReadWholeFile(TINDROVA_TUNE);
  const std::vector<std::string> frames = music_fixtures::MusicFrames(whole);
  ASSERT_GT(frames.size(), 460u);
  std::ofstream(dir_ + "/tindrova.mp3", std::ios::binary) << music_fixtures::Join(frames, 0, 460);  // 12 s
  std::string error;
  const Sound tune = DecodeTune(dir_ + "/tindrova.mp3", &error);
  ASSERT_GT(tune.Frames(), 0u) << error;
  size_t tuneFirst = 0, tuneLast = 0;
  tune.Span(&tuneFirst, &tuneLast);
  const size_t ownGaps = tune.Gaps().size();
  const double tuneSeconds = static_cast<double>(tuneLast - tuneFirst) / kRate;

  std::string runs;  // each run's gaps and length, for the failure message
  bool clean = false;
  for (int attempt = 1; attempt <= 2 && !clean; ++attempt) {
    Sound heard;
    int stalls = 0;
    const ProgramResult r = PlayAndRecord(attempt, 45, &stalls, &heard);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.err.find("tindrova:"), std::string::npos) << "the device was not used:\n" << r.err;
    ASSERT_GE(stalls, 8) << "the demo ended early";
    size_t first = 0, last = 0;
    heard.Span(&first, &last);
    ASSERT_LE(first, last) << "nothing was heard";
    const std::vector<double> gaps = heard.Gaps();
    const double heardSeconds = static_cast<double>(last - first) / kRate;
    std::stringstream line;
    line << "run " << attempt << ": " << stalls << " stalls, " << gaps.size() << " gaps (";
    for (double ms : gaps) line << " " << ms << " ms";
    line << " ), sound for " << heardSeconds << " s of the tune's " << tuneSeconds << " s\n";
    runs += line.str();
    std::printf("%s", line.str().c_str());
    clean = gaps.size() == ownGaps && std::abs(heardSeconds - tuneSeconds) < 0.003;
  }
  EXPECT_TRUE(clean) << runs;
}

}  // namespace
