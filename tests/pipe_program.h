// Test helper: starts the real program with its standard output on a pipe the test reads (or
// closes), its stderr in a file, and waits for it with a time limit. For the raw video stream
// of the offline renderer.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

struct PipedProgram {
  pid_t pid = -1;
  int out = -1;         // read end of the program's standard output; -1 once closed
  std::string errPath;  // where its stderr goes
};

// Starts `program args...` in `dir` with stdin on /dev/null, stdout on a pipe and stderr in
// DIR/.stderr, with SIGPIPE at its default action (as a shell would start it). With
// `nonBlockingOutput` the program's end of the pipe is non-blocking (as some readers leave it);
// the test's end blocks either way. pid -1 when it cannot be started.
inline PipedProgram StartPiped(const std::string& program, const std::vector<std::string>& args,
                               const std::string& dir, bool nonBlockingOutput = false) {
  PipedProgram p;
  p.errPath = dir + "/.stderr";
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return p;
  if (nonBlockingOutput) fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, p.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  const int rc = posix_spawn(&p.pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    p.pid = -1;
    return p;
  }
  p.out = fds[0];
  return p;
}

// Reads exactly `size` bytes from the program's stdout into `buffer`; false at the end of the
// stream or on an error before that.
inline bool ReadExactly(const PipedProgram& p, void* buffer, size_t size) {
  char* at = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = read(p.out, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Closes the read end of the program's stdout (its next write meets a closed pipe).
inline void CloseOutput(PipedProgram* p) {
  if (p->out >= 0) close(p->out);
  p->out = -1;
}

// Waits up to `timeLimit` seconds for the program to end (killing it after that), closes the
// pipe and fills in its exit code (-1 when a signal or the limit ended it), stderr and the
// seconds it took from this call.
inline ProgramResult FinishPiped(PipedProgram* p, double timeLimit, int* rawStatus = nullptr) {
  ProgramResult result;
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    if (waitpid(p->pid, &status, WNOHANG) == p->pid) break;
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
        timeLimit) {
      kill(p->pid, SIGKILL);
      waitpid(p->pid, &status, 0);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  CloseOutput(p);
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (rawStatus) *rawStatus = status;
  result.err = ReadWholeFile(p->errPath);
  unlink(p->errPath.c_str());
  return result;
}
