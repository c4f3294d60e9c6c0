// Test helper: a sound server of the test's own (no other client sees it) with a null sink whose
// monitor records what the programs play: SoundServer is what the end-to-end sound tests ask of
// one (pactl, client tools such as parec and pacat in the background, freezing the server);
// PulseServer is a private PulseAudio. Used by test_program.cpp (the name the stream is listed
// under), test_window.cpp (mute), the PipeWire fixture (pipewire_server.h), the sound table and
// the dropout benchmark.
// Tests skip where pulseaudio, pactl or parec is missing or the server does not start.
#pragma once
#include <signal.h>
#include <sys/wait.h>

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

// A private sound server that speaks PulseAudio's protocol, with a null sink (Sink()) that is the
// default. Runs its tools with the server's environment; stops everything it started.
class SoundServer {
 public:
  explicit SoundServer(const std::string& dir) : dir_(dir) {}
  virtual ~SoundServer() = default;
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  bool ready() const { return error_.empty(); }
  // True when the server could not be tried at all: a tool it needs is not installed. A server
  // that is installed but does not come up is a failure, not a reason to skip.
  bool missing() const { return missing_; }
  virtual std::string error() const { return error_; }
  // The environment a client adds to its own to play through this server.
  virtual std::vector<std::string> Env() const = 0;
  // The null sink the tests record from.
  virtual std::string Sink() const = 0;
  // Stops (SIGSTOP) and continues (SIGCONT) the server's processes: a server that hangs.
  virtual void Freeze() = 0;
  virtual void Thaw() = 0;
  // Whether a monitor's recorder connected while its sink is suspended goes on hearing the sink
  // after it starts again.
  virtual bool RecorderOutlivesSuspend() const { return true; }

  // pactl ARGS... against this server: its standard output; *exitCode gets its exit code.
  std::string Ask(const std::vector<std::string>& args, int* exitCode = nullptr) const {
    const ProgramResult r = RunProgram(FindOnPath("pactl"), args, AskDir(), Env(), 10);
    if (exitCode) *exitCode = r.exitCode;
    return r.out;
  }
  // Starts a client tool (parec, pacat...) against this server in the background, stdout into
  // `out` (or the log); its pid, or 0. Stop it with StopProcess.
  pid_t StartTool(std::vector<std::string> args, const std::string& out = "") const {
    std::vector<std::string> env = Env();
    env.push_back("PATH=/usr/bin:/bin");
    return Spawn(std::move(args), env, dir_, dir_ + "/tools.log", out);
  }
  // parec on `sink`'s monitor (Sink() when empty) into `path`: raw signed 16-bit stereo at
  // `rate`, asking for fragments of `latencyMs`.
  pid_t Record(const std::string& path, long rate, int latencyMs,
               const std::string& sink = "") const {
    return StartTool({"parec", "-d", (sink.empty() ? Sink() : sink) + ".monitor", "--raw",
                      "--format=s16le", "--rate=" + std::to_string(rate), "--channels=2",
                      "--latency-msec=" + std::to_string(latencyMs)},
                     path);
  }

 protected:
  std::string AskDir() const {
    std::filesystem::create_directories(dir_ + "/pulse-ask");
    return dir_ + "/pulse-ask";
  }
  std::string dir_, error_;
  bool missing_ = false;  // see missing()
};

class PulseServer : public SoundServer {
 public:
  // Starts the server with its runtime files in `dir` and its null sink at `rate` (a test that
  // matches recorded samples exactly against the tune's asks for the tune's rate), and waits up
  // to 5 s until it answers. On failure ready() is false and error() says why.
  explicit PulseServer(const std::string& dir, long rate = 48000)
      : SoundServer(dir), socket_(dir + "/pulse.socket"), parec_(FindOnPath("parec")), rate_(rate) {
    if (FindOnPath("pulseaudio").empty() || FindOnPath("pactl").empty() || parec_.empty()) {
      missing_ = true;
      error_ =
          "pulseaudio, pactl and parec are not all installed (packages pulseaudio, "
          "pulseaudio-utils)";
      return;
    }
    std::filesystem::create_directories(dir + "/pulse-record");
    Launch();
  }
  ~PulseServer() override {
    recorder_.reset();
    Shut();
  }

  // Ends the server at once (SIGKILL: a server that crashed or was stopped under its clients)
  // and, when `comeBack`, starts a new one on the same socket with the same sink. False when the
  // new one does not answer (error() says why).
  bool Restart(bool comeBack = true) {
    if (pid_ > 0) {
      Thaw();
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
    std::filesystem::remove(socket_);
    if (!comeBack) return true;
    error_.clear();
    Launch();
    return ready();
  }
  // What the server has said on stderr so far.
  std::string Log() const { return ReadWholeFile(dir_ + "/pulse-server.log"); }

  std::vector<std::string> Env() const override { return {ClientEnv()}; }
  std::string ClientEnv() const { return "PULSE_SERVER=unix:" + socket_; }
  std::string Sink() const override { return kSink; }
  // The server hangs (SIGSTOP) and goes on (SIGCONT).
  void Freeze() override {
    if (pid_ > 0) kill(pid_, SIGSTOP);
  }
  void Thaw() override {
    if (pid_ > 0) kill(pid_, SIGCONT);
  }

  // Records what the null sink plays (its monitor) in the background for up to `seconds`, as
  // 16-bit samples of 2 channels at the sink's rate. One recording all along: a recorder that comes
  // and goes changes the sink's latency under the player (without one the null sink takes its
  // samples in blocks of up to two seconds).
  void StartRecording(double seconds) {
    recorder_ = std::make_unique<BackgroundRun>(
        parec_,
        std::vector<std::string>{"-s", "unix:" + socket_, "-d", std::string(kSink) + ".monitor",
                                 "--raw", "--format=s16le", "--rate=" + std::to_string(rate_),
                                 "--channels=2", "--latency-msec=20"},
        dir_ + "/pulse-record", std::vector<std::string>{}, seconds);
  }
  // Every sample recorded so far.
  std::vector<int16_t> Recorded() const {
    const std::string bytes = ReadWholeFile(dir_ + "/pulse-record/.stdout");
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                        (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
  }
  // What is recorded over the next `seconds`.
  std::vector<int16_t> RecordFor(double seconds) const {
    const size_t from = Recorded().size();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const std::vector<int16_t> all = Recorded();
    return std::vector<int16_t>(
        all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }

 private:
  void Launch() {
    const std::string runtime = dir_ + "/pulse-run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    pid_ = Spawn(
        {FindOnPath("pulseaudio"), "-n", "--daemonize=no", "--exit-idle-time=-1",
         "--disable-shm=yes", "--use-pid-file=no", "--log-target=stderr", "-L",
         "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1", "-L",
         "module-null-sink sink_name=" + std::string(kSink) + " rate=" + std::to_string(rate_)},
        {"HOME=" + dir_, "XDG_RUNTIME_DIR=" + runtime, "XDG_CONFIG_HOME=" + dir_,
         "PATH=/usr/bin:/bin"},
        dir_, dir_ + "/pulse-server.log");
    int up = -1;
    for (int i = 0; i < 100 && up != 0 && pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
      Ask({"info"}, &up);
      if (up != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (up != 0) error_ = "a PulseAudio server of our own does not start: " + Log();
  }
  void Shut() {
    if (pid_ <= 0) return;
    Thaw();
    if (waitpid(pid_, nullptr, WNOHANG) == 0) Ask({"exit"});
    StopProcess(pid_);
    pid_ = 0;
  }

  static constexpr const char* kSink = "tindrova_test";
  std::string socket_, parec_;
  long rate_;
  pid_t pid_ = 0;
  std::unique_ptr<BackgroundRun> recorder_;  // the running parec, if any; stopped before the server
};

// The largest magnitude among `samples` (0 for silence or none).
inline int Loudest(const std::vector<int16_t>& samples) {
  int loudest = 0;
  for (int16_t s : samples) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
  return loudest;
}
