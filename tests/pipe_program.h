// Test helper: starts the real program with its standard output on a pipe the test reads (or
// closes), its stderr in a file, and waits for it with a time limit. For the raw video stream
// of the offline renderer.
#pragma once
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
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
  ChildLaunch launch;
  launch.argv = {program};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.dir = dir;
  launch.in = ChildStream::Null(false);
  launch.out = ChildStream::Dup(fds[1]);
  launch.err = ChildStream::File(p.errPath);
  launch.defaultSignals = {SIGPIPE, SIGINT, SIGTERM, SIGHUP};
  p.pid = StartChild(launch);
  close(fds[1]);
  if (p.pid <= 0) {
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
  const ChildEnd end = FinishChild(p->pid, timeLimit);
  result.timedOut = end.timedOut;
  result.seconds = end.seconds;
  CloseOutput(p);
  result.exitCode = end.ExitCode();
  if (rawStatus) *rawStatus = end.status;
  result.err = ReadWholeFile(p->errPath);
  unlink(p->errPath.c_str());
  return result;
}
