// The tune on PipeWire through its PulseAudio layer (what SDL picks there): a private PipeWire
// (its own D-Bus session, WirePlumber, pipewire-pulse, a null sink) started by the test, the demo
// played headless on it and stopped for short spells, the sink's monitor recorded with parec. The
// recording must hold the whole tune with no more gaps of digital silence that the tune itself
// lacks than a plain player's (pacat, same buffer, same spells, same run, a sink of its own).
// Run by CTest; skipped where PipeWire is not installed or cannot start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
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

namespace {

constexpr long kRate = 44100;  // the tune's rate, and the recording's
constexpr const char* kPeerSink =
    "tindrova_peer";  // the plain player's null sink, beside the demo's

class PipeWirePlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("pipewire");
    ASSERT_FALSE(dir_.empty());
    fs::create_directories(dir_ + "/server");
    server_ = std::make_unique<PipeWireServer>(dir_ + "/server");
    if (server_->missing()) GTEST_SKIP() << server_->error();
    ASSERT_TRUE(server_->ready()) << "PipeWire does not start: " << server_->error();
    // a second null sink for the peer; the demo's stays the default
    int loaded = -1, kept = -1;
    server_->Ask({"load-module", "module-null-sink", std::string("sink_name=") + kPeerSink},
                 &loaded);
    ASSERT_EQ(loaded, 0) << "cannot make the peer's null sink";
    server_->Ask({"set-default-sink", server_->Sink()}, &kept);
    ASSERT_EQ(kept, 0);
    std::string fallback = server_->Ask({"get-default-sink"});
    fallback.erase(fallback.find_last_not_of(" \n") + 1);
    ASSERT_EQ(fallback, server_->Sink());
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
  // recorded from the sink's monitor into *heard; beside it, at the same time, a plain player
  // (pacat) plays the same decoded samples (`raw`) with the demo's buffer (4096 frames, 93 ms)
  // into a sink of its own, recorded into *peerHeard. From 1.5 s on, both are stopped together
  // for `stallMs` every 0.7 s (SIGSTOP, SIGCONT): a busy desktop that leaves them unscheduled
  // that long.
  ProgramResult PlayAndRecord(int attempt, int stallMs, const std::string& raw, int* stalls,
                              Sound* heard, Sound* peerHeard) {
    const std::string recording = dir_ + "/monitor-" + std::to_string(attempt) + ".raw";
    const std::string peerRecording = dir_ + "/peer-" + std::to_string(attempt) + ".raw";
    const pid_t recorder = server_->Record(recording, kRate, 20);
    const pid_t peerRecorder = server_->Record(peerRecording, kRate, 20, kPeerSink);
    EXPECT_GT(recorder, 0);
    EXPECT_GT(peerRecorder, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<std::string> env = server_->Env();
    env.insert(env.end(), {"SDL_VIDEODRIVER=offscreen",
                           "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=pulseaudio"});
    ProgramResult r;
    {
      BackgroundRun demo(TINDROVA_BINARY, {"--window"}, dir_, env, 60);
      const pid_t peer = server_->StartTool({"pacat", "--playback", "-d", kPeerSink,
                                             "--format=s16le", "--rate=" + std::to_string(kRate),
                                             "--channels=2", "--latency-msec=93", raw});
      EXPECT_GT(peer, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      const std::vector<pid_t> pids = ChildrenNamed("tindrova");
      *stalls = 0;
      while (pids.size() == 1 && !demo.Done()) {
        kill(pids[0], SIGSTOP);
        kill(peer, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
        kill(pids[0], SIGCONT);
        kill(peer, SIGCONT);
        ++*stalls;
        for (int i = 0; i < 70 && !demo.Done(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      r = demo.Wait();
      // the peer ends with its file, at about the same time
      if (peer > 0 && !WaitForExit(peer, 5)) StopProcess(peer);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    StopProcess(recorder);
    StopProcess(peerRecorder);
    *heard = ReadRecording(recording);
    *peerHeard = ReadRecording(peerRecording);
    return r;
  }

  std::string dir_;
  std::unique_ptr<PipeWireServer> server_;
};

// The tune's first 12 s through the PulseAudio layer, SDL's choice where PipeWire runs (SDL's
// own PipeWire driver drops out more: BENCHMARKS.md), with the demo stopped for 45 ms every
// 0.7 s. The device's buffer rides that out (a 46 ms one drops out at every stop) as well as a
// plain player's with the same buffer, stopped at the same moments in the same run: the
// recording holds the whole tune, with no more silence in gaps that the tune itself lacks than
// the peer's (none on an idle machine), and from its first to its last sound no longer than the
// peer's (a gap pushes the rest later).
// The demo ends by itself with 0. A stall of the shared machine can still hit the demo alone: a
// run worse than its peer is played once more, and the test fails when both are.
TEST_F(PipeWirePlayback, RidesOutShortStallsWithoutGaps) {
  const std::string whole = ReadWholeFile(TINDROVA_TUNE);
  const std::vector<std::string> frames = music_fixtures::MusicFrames(whole);
  ASSERT_GT(frames.size(), 460u);
  WriteWholeFile(dir_ + "/tindrova.mp3", music_fixtures::Join(frames, 0, 460));  // 12 s
  std::string error;
  const Sound tune = DecodeTune(dir_ + "/tindrova.mp3", &error);
  ASSERT_GT(tune.Frames(), 0u) << error;
  ASSERT_EQ(tune.rate, kRate);
  const std::string raw = dir_ + "/tune.raw";
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(tune.samples.data()),
             static_cast<std::streamsize>(tune.samples.size() * 2));
  size_t tuneFirst = 0, tuneLast = 0;
  tune.Span(&tuneFirst, &tuneLast);
  const size_t ownGaps = tune.Gaps().size();
  const std::vector<double> own = tune.Gaps();
  const double ownSilence = std::accumulate(own.begin(), own.end(), 0.0) / 1000;
  const double tuneSeconds = static_cast<double>(tuneLast - tuneFirst) / kRate;

  std::string runs;  // each run's gaps and length, for the failure message
  bool asGood = false;
  for (int attempt = 1; attempt <= 2 && !asGood; ++attempt) {
    Sound heard, peerHeard;
    int stalls = 0;
    const ProgramResult r = PlayAndRecord(attempt, 45, raw, &stalls, &heard, &peerHeard);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.err.find("tindrova:"), std::string::npos) << "the device was not used:\n" << r.err;
    ASSERT_GE(stalls, 8) << "the demo ended early";
    struct Heard {
      std::vector<double> gaps;
      double seconds = 0;
    } demo, peer;
    for (auto [sound, into] : {std::pair{&heard, &demo}, std::pair{&peerHeard, &peer}}) {
      size_t first = 0, last = 0;
      sound->Span(&first, &last);
      ASSERT_LE(first, last) << "nothing was heard from the " << (into == &demo ? "demo" : "peer");
      into->gaps = sound->Gaps();
      into->seconds = static_cast<double>(last - first) / kRate;
    }
    std::stringstream line;
    line << "run " << attempt << ": " << stalls << " stalls;";
    for (auto [name, h] : {std::pair{"demo", &demo}, std::pair{"peer", &peer}}) {
      line << " " << name << " " << h->gaps.size() << " gaps (";
      for (double ms : h->gaps) line << " " << ms << " ms";
      line << " ), sound for " << h->seconds << " s;";
    }
    line << " the tune's " << tuneSeconds << " s, " << ownGaps << " gaps of its own\n";
    runs += line.str();
    std::printf("%s", line.str().c_str());
    EXPECT_GE(peer.gaps.size(), ownGaps) << "the peer lost the tune's own pauses";
    // what the gaps cost: the silence in them, and how much later the last sound came
    auto silence = [](const Heard& h) {
      return std::accumulate(h.gaps.begin(), h.gaps.end(), 0.0) / 1000;
    };
    asGood = silence(demo) <= std::max(silence(peer), ownSilence) + 0.003 &&
             demo.seconds - tuneSeconds <= std::max(peer.seconds - tuneSeconds, 0.0) + 0.003;
  }
  EXPECT_TRUE(asGood) << runs;
}

}  // namespace
