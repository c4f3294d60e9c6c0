// Test helpers for the end-to-end tests: runs the program in the background and finds its
// process, and starts a private Xvfb (it picks a free display number and reports it through
// -displayfd), runs X command-line tools against it and stops it again.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

// Children of this process whose command name is `name`.
inline std::vector<pid_t> ChildrenNamed(const std::string& name) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::string stat = ReadWholeFile("/proc/" + std::string(entry->d_name) + "/stat");
    // "pid (comm) state ppid ..."; comm may itself hold spaces or parentheses
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::stringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && stat.substr(open + 1, close - open - 1) == name) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// RunProgram on a thread of its own, for tests that act on the program while it runs. A run
// still going when the object goes (a failed test) is killed.
class BackgroundRun {
 public:
  using Clock = std::chrono::steady_clock;
  BackgroundRun(const std::string& program, const std::vector<std::string>& args,
                const std::string& dir, const std::vector<std::string>& env, double timeLimit)
      : name_(program.substr(program.rfind('/') + 1)),
        thread_([this, program, args, dir, env, timeLimit] {
          result_ = RunProgram(program, args, dir, env, timeLimit);
          ended_ = Clock::now();
          done_ = true;
        }) {}
  ~BackgroundRun() {
    if (!thread_.joinable()) return;
    if (!done_)
      for (pid_t pid : ChildrenNamed(name_)) kill(pid, SIGKILL);
    thread_.join();
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  bool Done() const { return done_; }
  // Waits for the end of the run.
  const ProgramResult& Wait() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }
  // Seconds from `t` to the end of the run; waits for it.
  double SecondsAfter(Clock::time_point t) {
    Wait();
    return std::chrono::duration<double>(ended_ - t).count();
  }

 private:
  const std::string name_;
  ProgramResult result_;
  Clock::time_point ended_;
  std::atomic<bool> done_{false};
  std::thread thread_;  // last: starts once the members above exist
};

class XServer {
 public:
  // Starts Xvfb with `screen` (e.g. "1024x768x24") as its only screen and waits until it takes
  // clients. On failure display() is empty and error() says why.
  explicit XServer(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) {
      error_ = "pipe failed";
      return;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);  // only the write end goes to Xvfb
    ChildLaunch launch;
    launch.argv = {"Xvfb",      "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                   "-nolisten", "tcp"};
    launch.in = ChildStream::Null(false);
    launch.out = launch.err = ChildStream::Null(true);
    pid_ = StartChild(launch);
    close(fds[1]);
    if (pid_ <= 0) {
      pid_ = 0;
      close(fds[0]);
      error_ = "cannot start Xvfb";
      return;
    }
    // Xvfb writes the display number and a newline once it listens.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(fds[0], &c, 1) != 1) break;  // Xvfb went away
      if (c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      error_ = "Xvfb -screen 0 " + screen + " did not report a display";
      Stop();
      return;
    }
    display_ = ":" + number;
  }
  ~XServer() { Stop(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }

  // Runs a shell command line with DISPLAY set to this server; returns its stdout. *status gets
  // the exit code (-1 when it did not exit normally).
  std::string Tool(const std::string& command, int* status = nullptr) const {
    const ShellResult r = RunShell("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
    if (status) *status = r.status;
    return r.out;
  }

 private:
  void Stop() {
    if (pid_ <= 0) return;
    StopProcess(pid_, 2);
    pid_ = 0;
  }

  pid_t pid_ = 0;
  std::string display_, error_;
};
