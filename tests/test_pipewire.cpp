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
#include "run_program.h"
#include "services/music/decoder.h"
#include "services/music/musicfile.h"
#include "xserver.h"

#ifndef TINDROVA_TUNE
#error "TINDROVA_TUNE must point at the shipped tindrova.mp3"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long kRate = 44100;            // the tune's rate, and the recording's
constexpr long kGapFrames = kRate * 3 / 1000;  // a gap: 3 ms or more of digital silence

// A PipeWire of the test's own in `dir`: a D-Bus session bus (WirePlumber will not run without
// one), pipewire, WirePlumber, pipewire-pulse, and a null sink that is the default. Nothing is
// shared with a desktop's: runtime, configuration and state folders are all in `dir`.
class PrivatePipeWire {
 public:
  explicit PrivatePipeWire(const std::string& dir) : dir_(dir) {
    env_ = {"XDG_RUNTIME_DIR=" + dir_,          "HOME=" + dir_,
            "XDG_CONFIG_HOME=" + dir_ + "/config", "XDG_STATE_HOME=" + dir_ + "/state",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/bus", "PATH=/usr/bin:/bin",
            "PULSE_SERVER=unix:" + dir_ + "/pulse/native"};
    const std::string log = dir_ + "/server.log";
    const std::vector<std::vector<std::string>> daemons{
        {"dbus-daemon", "--session", "--address=unix:path=" + dir_ + "/bus", "--nofork", "--nopidfile"},
        {"pipewire"},
        {"wireplumber"},
        {"pipewire-pulse"}};
    for (const auto& daemon : daemons) {
      const pid_t pid = Spawn(daemon, env_, dir_, log);
      if (pid == 0) {
        error_ = "cannot start " + daemon[0];
        return;
      }
      pids_.push_back(pid);
      // each one needs the one before it to listen
      const std::string ready = daemon[0] == "dbus-daemon" ? "/bus" : daemon[0] == "pipewire" ? "/pipewire-0" : "";
      if (!ready.empty() && !WaitFor([&] { return fs::exists(dir_ + ready); })) {
        error_ = daemon[0] + " did not come up";
        return;
      }
    }
    // the PulseAudio layer answers, and WirePlumber links streams to the sink made default here
    if (!WaitFor([&] { return Pactl({"info"}); })) {
      error_ = "pipewire-pulse does not answer";
      return;
    }
    // (the layer may answer before it can load modules)
    if (!WaitFor([&] { return Pactl({"load-module", "module-null-sink", "sink_name=tindrova_null"}); }) ||
        !Pactl({"load-module", "module-null-sink", "sink_name=tindrova_peer"}) ||
        !Pactl({"set-default-sink", "tindrova_null"})) {
      error_ = "cannot make a null sink: " + ReadWholeFile(dir_ + "/pactl.log");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // WirePlumber takes the default
  }
  ~PrivatePipeWire() {
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) StopProcess(*it);
  }
  PrivatePipeWire(const PrivatePipeWire&) = delete;
  PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

  bool Up() const { return error_.empty(); }
  std::string error() const { return error_ + ":\n" + ReadWholeFile(dir_ + "/server.log"); }
  const std::vector<std::string>& env() const { return env_; }

  // Starts parec on a null sink's monitor (the default one, or the peer's), raw signed 16-bit
  // stereo at kRate, into `path`.
  pid_t Record(const std::string& path, const std::string& sink = "tindrova_null") {
    return Spawn({"parec", "-d", sink + ".monitor", "--raw", "--format=s16le", "--rate=" + std::to_string(kRate),
                  "--channels=2", "--latency-msec=20"},
                 env_, dir_, dir_ + "/parec.log", path);
  }
  // Starts pacat playing `raw` (signed 16-bit stereo at kRate) into the peer's null sink with a
  // buffer of `latencyMs`: a plain player beside the demo.
  pid_t PlayPeer(const std::string& raw, int latencyMs) {
    return Spawn({"pacat", "--playback", "-d", "tindrova_peer", "--format=s16le", "--rate=" + std::to_string(kRate),
                  "--channels=2", "--latency-msec=" + std::to_string(latencyMs), raw},
                 env_, dir_, dir_ + "/pacat.log");
  }

 private:
  template <class Pred>
  static bool WaitFor(Pred ready) {
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < deadline) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool Pactl(std::vector<std::string> args) {
    args.insert(args.begin(), "pactl");
    const pid_t pid = Spawn(args, env_, dir_, dir_ + "/pactl.log");
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::string dir_, error_;
  std::vector<std::string> env_;
  std::vector<pid_t> pids_;
};

// Interleaved stereo samples, and where the sound in them lies.
struct Sound {
  std::vector<int16_t> samples;
  size_t Frames() const { return samples.size() / 2; }
  bool Silent(size_t frame) const { return samples[2 * frame] == 0 && samples[2 * frame + 1] == 0; }
  // The first and last frame that is not digital silence (first > last: none).
  void Span(size_t* first, size_t* last) const {
    *first = 1;
    *last = 0;
    for (size_t i = 0; i < Frames(); ++i)
      if (!Silent(i)) {
        if (*first > *last) *first = i;
        *last = i;
      }
  }
  // Runs of kGapFrames or more silent frames between the first and the last sound, in ms.
  std::vector<double> Gaps() const {
    std::vector<double> gaps;
    size_t first = 0, last = 0, run = 0;
    Span(&first, &last);
    for (size_t i = first; i <= last && first <= last; ++i) {
      if (Silent(i)) {
        ++run;
        continue;
      }
      if (run >= static_cast<size_t>(kGapFrames)) gaps.push_back(run * 1000.0 / kRate);
      run = 0;
    }
    return gaps;
  }
};

Sound ReadRecording(const std::string& path) {
  Sound s;
  const std::string bytes = ReadWholeFile(path);
  s.samples.resize(bytes.size() / 4 * 2);
  std::memcpy(s.samples.data(), bytes.data(), s.samples.size() * 2);
  return s;
}

// The tune decoded by the demo's own music pipeline; empty samples when it cannot be.
Sound DecodeTune(const std::string& path, std::string* error) {
  Sound s;
  music::TMusicFile file;
  int openErrno = 0;
  if (!music::OpenMusicFile(path, &file, error, &openErrno)) return s;
  std::unique_ptr<music::TMusicDecoder> decoder = music::OpenMusicStream(file, error);
  if (decoder && decoder->Rate() == kRate && decoder->Channels() == 2) {
    std::vector<uint8_t> chunk(1 << 16);
    for (int empty = 0; empty < 16;) {
      size_t done = 0;
      const music::TDecodeStatus status = decoder->Decode(chunk.data(), chunk.size(), &done);
      const auto* p = reinterpret_cast<const int16_t*>(chunk.data());
      s.samples.insert(s.samples.end(), p, p + done / 2);
      if (status == music::TDecodeStatus::Finished) break;
      empty = done == 0 ? empty + 1 : 0;
    }
  } else if (decoder) {
    *error = "not 44.1 kHz stereo";
  }
  decoder.reset();
  music::CloseMusicFile(&file);
  return s;
}

class PipeWirePlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse", "pactl", "parec"})
      if (!OnPath(tool))
        GTEST_SKIP() << tool << " is not installed (packages dbus, pipewire, wireplumber, pipewire-pulse, "
                                "pulseaudio-utils)";
    dir_ = MakeTempDir("pipewire");
    ASSERT_FALSE(dir_.empty());
    fs::create_directories(dir_ + "/server");
    server_ = std::make_unique<PrivatePipeWire>(dir_ + "/server");
    if (!server_->Up()) GTEST_SKIP() << "PipeWire cannot start here: " << server_->error();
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
  ProgramResult PlayAndRecord(int attempt, int stallMs, const std::string& raw, int* stalls, Sound* heard,
                              Sound* peerHeard) {
    const std::string recording = dir_ + "/monitor-" + std::to_string(attempt) + ".raw";
    const std::string peerRecording = dir_ + "/peer-" + std::to_string(attempt) + ".raw";
    const pid_t recorder = server_->Record(recording);
    const pid_t peerRecorder = server_->Record(peerRecording, "tindrova_peer");
    EXPECT_GT(recorder, 0);
    EXPECT_GT(peerRecorder, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<std::string> env = server_->env();
    env.insert(env.end(), {"SDL_VIDEODRIVER=offscreen", "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=pulseaudio"});
    ProgramResult r;
    {
      BackgroundRun demo(TINDROVA_BINARY, {"--window"}, dir_, env, 60);
      const pid_t peer = server_->PlayPeer(raw, 93);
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
        for (int i = 0; i < 70 && !demo.Done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      r = demo.Wait();
      // the peer ends with its file, at about the same time
      int status = 0;
      for (int i = 0; i < 500 && waitpid(peer, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      StopProcess(peer);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    StopProcess(recorder);
    StopProcess(peerRecorder);
    *heard = ReadRecording(recording);
    *peerHeard = ReadRecording(peerRecording);
    return r;
  }

  std::string dir_;
  std::unique_ptr<PrivatePipeWire> server_;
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
  std::ofstream(dir_ + "/tindrova.mp3", std::ios::binary) << music_fixtures::Join(frames, 0, 460);  // 12 s
  std::string error;
  const Sound tune = DecodeTune(dir_ + "/tindrova.mp3", &error);
  ASSERT_GT(tune.Frames(), 0u) << error;
  const std::string raw = dir_ + "/tune.raw";
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(tune.samples.data()), static_cast<std::streamsize>(tune.samples.size() * 2));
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
    auto silence = [](const Heard& h) { return std::accumulate(h.gaps.begin(), h.gaps.end(), 0.0) / 1000; };
    asGood = silence(demo) <= std::max(silence(peer), ownSilence) + 0.003 &&
             demo.seconds - tuneSeconds <= std::max(peer.seconds - tuneSeconds, 0.0) + 0.003;
  }
  EXPECT_TRUE(asGood) << runs;
}

}  // namespace
