// Test helper: a PulseAudio server of the test's own (no other client sees it), with one null
// sink whose monitor records what the programs play. Asks it things with pactl and records with
// parec in the background. Used by test_program.cpp (the name the stream is listed under) and test_window.cpp
// (mute). Tests skip where pulseaudio, pactl or parec is missing or the server does not start.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "xserver.h"

// Where `command` is on PATH, or "".
inline std::string FindOnPath(const std::string& command) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && access((folder + "/" + command).c_str(), X_OK) == 0) return folder + "/" + command;
  return "";
}

class PulseServer {
 public:
  // Starts the server with its runtime files in `dir` and waits up to 5 s until it answers.
  // On failure ready() is false and error() says why.
  explicit PulseServer(const std::string& dir)
      : dir_(dir), socket_(dir + "/pulse.socket"), pactl_(FindOnPath("pactl")), parec_(FindOnPath("parec")) {
    const std::string pulseaudio = FindOnPath("pulseaudio");
    if (pulseaudio.empty() || pactl_.empty() || parec_.empty()) {
      error_ = "pulseaudio, pactl and parec are not all installed (packages pulseaudio, pulseaudio-utils)";
      return;
    }
    // Each program runs in a folder of its own: RunProgram keeps its output there.
    const std::string runtime = dir + "/pulse-run";
    for (const char* sub : {"/pulse-server", "/pulse-ask", "/pulse-record"}) std::filesystem::create_directories(dir + sub);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    server_ = std::make_unique<BackgroundRun>(
        pulseaudio,
        std::vector<std::string>{"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                                 "--use-pid-file=no", "-L",
                                 "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1", "-L",
                                 "module-null-sink sink_name=" + std::string(kSink) + " rate=48000"},
        dir + "/pulse-server", std::vector<std::string>{"HOME=" + dir, "XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_HOME=" + dir}, 300);
    int up = -1;
    for (int i = 0; i < 100 && up != 0 && !server_->Done(); ++i) {
      Ask({"info"}, &up);
      if (up != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (up != 0) error_ = "a PulseAudio server of our own does not start: " + server_->Wait().err;
  }
  ~PulseServer() {
    recorder_.reset();
    if (!server_) return;
    if (!server_->Done()) Ask({"exit"});
    server_->Wait();
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // What a client puts in its environment to play through this server.
  std::string ClientEnv() const { return "PULSE_SERVER=unix:" + socket_; }

  // pactl ARGS... against this server: its standard output; *exitCode gets its exit code.
  std::string Ask(const std::vector<std::string>& args, int* exitCode = nullptr) const {
    std::vector<std::string> all{"-s", "unix:" + socket_};
    all.insert(all.end(), args.begin(), args.end());
    const ProgramResult r = RunProgram(pactl_, all, dir_ + "/pulse-ask", {}, 10);
    if (exitCode) *exitCode = r.exitCode;
    return r.out;
  }

  // Records what the null sink plays (its monitor) in the background for up to `seconds`, as
  // 16-bit samples of 2 channels at 48 kHz. One recording all along: a recorder that comes and
  // goes changes the sink's latency under the player (without one the null sink takes its
  // samples in blocks of up to two seconds).
  void StartRecording(double seconds) {
    recorder_ = std::make_unique<BackgroundRun>(
        parec_,
        std::vector<std::string>{"-s", "unix:" + socket_, "-d", std::string(kSink) + ".monitor", "--raw",
                                 "--format=s16le", "--rate=48000", "--channels=2", "--latency-msec=20"},
        dir_ + "/pulse-record", std::vector<std::string>{}, seconds);
  }
  // Every sample recorded so far.
  std::vector<int16_t> Recorded() const {
    const std::string bytes = ReadWholeFile(dir_ + "/pulse-record/.stdout");
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
  }
  // What is recorded over the next `seconds`.
  std::vector<int16_t> RecordFor(double seconds) const {
    const size_t from = Recorded().size();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const std::vector<int16_t> all = Recorded();
    return std::vector<int16_t>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }

 private:
  static constexpr const char* kSink = "tindrova_test";
  std::string dir_, socket_, pactl_, parec_, error_;
  std::unique_ptr<BackgroundRun> server_;
  std::unique_ptr<BackgroundRun> recorder_;  // the running parec, if any; stopped before the server
};

// The largest magnitude among `samples` (0 for silence or none).
inline int Loudest(const std::vector<int16_t>& samples) {
  int loudest = 0;
  for (int16_t s : samples) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
  return loudest;
}
