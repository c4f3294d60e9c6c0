// Test helper: the one way the tests start and wait for other programs. A ChildLaunch says what a
// child runs, in which folder, with which environment and where each standard descriptor goes;
// StartChild starts it, FinishChild waits for it with a time limit (killing it after that), and
// StopProcess ends one politely. Also the small file and PATH helpers every test uses. Any
// thread; each call waits only for its own child.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes `bytes` as the whole of `path` (made afresh); false when it cannot.
inline bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

// Where `name` is an executable file in one of PATH's folders, or "".
inline std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0)
      return folder + "/" + name;
  return "";
}

inline bool OnPath(const std::string& name) { return !FindOnPath(name).empty(); }

// This process's environment with `changes` made: "NAME=value" sets NAME, "NAME=" with nothing
// after it removes it.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& change : changes)
      if (entry.compare(0, change.find('=') + 1, change, 0, change.find('=') + 1) == 0)
        replaced = true;
    if (!replaced) env.push_back(entry);
  }
  for (const std::string& change : changes)
    if (change.back() != '=') env.push_back(change);
  return env;
}

// Where one of the child's standard descriptors goes.
struct ChildStream {
  enum Kind { Inherit, Closed, Open, Descriptor };
  Kind kind = Inherit;
  std::string path;  // Open: the file
  int flags = 0;     // Open: open(2)'s flags
  int fd = -1;       // Descriptor: this process's descriptor, duplicated onto the child's

  static ChildStream Null(bool write) {
    return {Open, "/dev/null", write ? O_WRONLY : O_RDONLY, -1};
  }
  static ChildStream File(const std::string& path) {  // written afresh
    return {Open, path, O_WRONLY | O_CREAT | O_TRUNC, -1};
  }
  static ChildStream AppendTo(const std::string& path) {
    return {Open, path, O_WRONLY | O_CREAT | O_APPEND, -1};
  }
  static ChildStream OpenAs(const std::string& path, int flags) { return {Open, path, flags, -1}; }
  static ChildStream Dup(int fd) { return {Descriptor, "", 0, fd}; }
  static ChildStream Shut() { return {Closed, "", 0, -1}; }
};

struct ChildLaunch {
  std::vector<std::string> argv;                // argv[0] is a path, or a name looked up on PATH
  std::optional<std::vector<std::string>> env;  // its whole environment; none: this process's
  std::string dir;                              // its working folder; empty: this process's
  ChildStream in, out, err;                     // descriptors 0, 1 and 2
  // Signals at their default action in the child (as a shell starts a program), whatever this
  // process does with them.
  std::vector<int> defaultSignals;
};

// Starts the child; its pid, or -1 when it cannot be started.
inline pid_t StartChild(const ChildLaunch& launch) {
  if (launch.argv.empty()) return -1;
  std::vector<std::string> args = launch.argv, envStore;
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (launch.env) {
    envStore = *launch.env;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const ChildStream* streams[3] = {&launch.in, &launch.out, &launch.err};
  for (int fd = 0; fd < 3; ++fd) {
    const ChildStream& s = *streams[fd];
    if (s.kind == ChildStream::Closed)
      posix_spawn_file_actions_addclose(&actions, fd);
    else if (s.kind == ChildStream::Open)
      posix_spawn_file_actions_addopen(&actions, fd, s.path.c_str(), s.flags, 0644);
    else if (s.kind == ChildStream::Descriptor)
      posix_spawn_file_actions_adddup2(&actions, s.fd, fd);
  }
  if (!launch.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (!launch.defaultSignals.empty()) {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : launch.defaultSignals) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  }
  pid_t pid = -1;
  const int rc =
      posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), launch.env ? envp.data() : environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// How a child ended.
struct ChildEnd {
  bool timedOut = false;  // still running at the limit: killed with SIGKILL
  int status = 0;         // waitpid's status
  double seconds = 0;     // from `start` to its end
  // Its exit code; -1 when a signal or the limit ended it.
  int ExitCode() const { return !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

// Waits up to `limit` seconds for `pid` to end and reaps it; true when it did. Polls, so that a
// thread of the test can act on the child meanwhile.
inline bool WaitForExit(pid_t pid, double limit, int* status = nullptr) {
  if (pid <= 0) return false;  // waitpid would take any child for it
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
  int s = 0;
  for (;;) {
    if (waitpid(pid, &s, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (status) *status = s;
  return true;
}

// Waits up to `limit` seconds for `pid` to end, killing it (SIGKILL) after that; its seconds
// count from `start`.
inline ChildEnd FinishChild(
    pid_t pid, double limit,
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now()) {
  ChildEnd end;
  const double left =
      limit - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WaitForExit(pid, left, &end.status)) {
    kill(pid, SIGKILL);
    waitpid(pid, &end.status, 0);
    end.timedOut = true;
  }
  end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return end;
}

// Starts the child and waits for it as FinishChild does; nullopt when it cannot be started.
inline std::optional<ChildEnd> RunChild(const ChildLaunch& launch, double limit) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = StartChild(launch);
  if (pid <= 0) return std::nullopt;
  return FinishChild(pid, limit, start);
}

// Ends `pid` (SIGTERM, then SIGKILL after `grace` seconds) and reaps it.
inline void StopProcess(pid_t pid, double grace = 3) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (WaitForExit(pid, grace)) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

struct ShellResult {
  int status = -1;  // exit code; -1 when it did not exit normally
  std::string out;  // what it wrote on stdout
};

// Runs a /bin/sh command line and collects its standard output.
inline ShellResult RunShell(const std::string& command) {
  ShellResult r;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  const int rc = pclose(pipe);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}
