// Test helper: a PipeWire of the test's own with its PulseAudio layer (what SDL picks where
// PipeWire runs): a D-Bus session bus (WirePlumber will not run without one), pipewire,
// WirePlumber, pipewire-pulse, and a null sink that is the default. Nothing is shared with a
// desktop's: runtime, configuration and state folders are all in its folder. Used by
// test_pipewire.cpp, the sound table and the dropout benchmark.
#pragma once
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pulse_server.h"
#include "run_program.h"

class PipeWireServer : public SoundServer {
 public:
  explicit PipeWireServer(const std::string& dir) : SoundServer(dir) {
    namespace fs = std::filesystem;
    for (const char* tool :
         {"dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse", "pactl", "parec"})
      if (FindOnPath(tool).empty()) {
        missing_ = true;
        error_ = std::string(tool) +
                 " is not installed (packages dbus, pipewire, wireplumber, pipewire-pulse, "
                 "pulseaudio-utils)";
        return;
      }
    env_ = {"XDG_RUNTIME_DIR=" + dir_,
            "HOME=" + dir_,
            "XDG_CONFIG_HOME=" + dir_ + "/config",
            "XDG_STATE_HOME=" + dir_ + "/state",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/bus",
            "PULSE_SERVER=unix:" + dir_ + "/pulse/native"};
    std::vector<std::string> all = env_;
    all.push_back("PATH=/usr/bin:/bin");
    const std::string log = dir_ + "/server.log";
    const std::vector<std::vector<std::string>> daemons{
        {"dbus-daemon", "--session", "--address=unix:path=" + dir_ + "/bus", "--nofork",
         "--nopidfile"},
        {"pipewire"},
        {"wireplumber"},
        {"pipewire-pulse"}};
    for (const auto& daemon : daemons) {
      const pid_t pid = Spawn(daemon, all, dir_, log);
      if (pid == 0) {
        error_ = "cannot start " + daemon[0];
        return;
      }
      pids_.push_back(pid);
      // each one needs the one before it to listen
      const std::string ready = daemon[0] == "dbus-daemon" ? "/bus"
                                : daemon[0] == "pipewire"  ? "/pipewire-0"
                                                           : "";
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
    // (and the sink may be there a moment after the module is loaded)
    if (!WaitFor([&] {
          return Pactl({"load-module", "module-null-sink", "sink_name=" + Sink()});
        }) ||
        !WaitFor([&] {
          return Pactl({"set-default-sink", Sink()});
        })) {
      error_ = "cannot make a null sink";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // WirePlumber takes the default
  }
  ~PipeWireServer() override {
    Thaw();
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) StopProcess(*it);
  }

  std::string error() const override {
    return error_ + ":\n" + ReadWholeFile(dir_ + "/server.log");
  }
  std::vector<std::string> Env() const override { return env_; }
  std::string Sink() const override { return "tindrova_null"; }
  // The graph (pipewire) and its PulseAudio layer: the server as its clients see it.
  void Freeze() override {
    for (pid_t pid : Served()) kill(pid, SIGSTOP);
  }
  void Thaw() override {
    for (pid_t pid : Served()) kill(pid, SIGCONT);
  }
  // Not through this PulseAudio layer (0.3.65): it hears nothing from the suspend on, though the
  // sink plays on; a recorder connected after the suspend does hear it.
  bool RecorderOutlivesSuspend() const override { return false; }

 private:
  std::vector<pid_t> Served() const {
    return pids_.size() == 4 ? std::vector<pid_t>{pids_[1], pids_[3]} : std::vector<pid_t>{};
  }
  template <class Pred>
  static bool WaitFor(Pred ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool Pactl(const std::vector<std::string>& args) const {
    int code = -1;
    Ask(args, &code);
    return code == 0;
  }

  std::vector<std::string> env_;
  std::vector<pid_t> pids_;
};
