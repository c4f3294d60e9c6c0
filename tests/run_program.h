// Test helper: runs the real program with arguments and environment, in a folder, with a time
// limit, and collects its exit code, stdout and stderr; reads what it says on stderr (its own
// lines, the --stats line). Any thread.
#pragma once
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

struct ProgramResult {
  int exitCode = -1;  // -1: killed by a signal or by the time limit
  bool timedOut = false;
  std::string out, err;
  double seconds = 0;  // wall time from start to exit
};

// A fresh empty folder under the system's temporary folder.
inline std::string MakeTempDir(const std::string& tag) {
  std::string pattern = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : "/tmp") +
                        "/tindrova-" + tag + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) return "";
  return name.data();
}

// Runs `args` with `env` as its whole environment in `dir`, stdin from /dev/null, stderr (and
// stdout, unless `out` names a file of its own, which is then written afresh) appended to `log`;
// for the servers and tools the end-to-end tests start beside the program. Its pid, or 0.
inline pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env,
                   const std::string& dir, const std::string& log, const std::string& out = "") {
  ChildLaunch launch;
  launch.argv = std::move(args);
  launch.env = std::move(env);
  launch.dir = dir;
  launch.in = ChildStream::Null(false);
  launch.out = out.empty() ? ChildStream::AppendTo(log) : ChildStream::File(out);
  launch.err = ChildStream::AppendTo(log);
  const pid_t pid = StartChild(launch);
  return pid > 0 ? pid : 0;
}

// Runs `program args...` (`program` a path, not looked up on PATH) in `dir` with `env` added to the
// environment ("NAME=value"; "NAME=" with nothing after it removes NAME). `startedPid` is told the
// pid once it runs.
inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::string& dir, const std::vector<std::string>& env = {},
                                double timeLimit = 30, pid_t* startedPid = nullptr) {
  ProgramResult result;
  const std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr";
  ChildLaunch launch;
  launch.argv = {program};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env = EnvironmentWith(env);
  launch.dir = dir;
  launch.in = ChildStream::Null(false);
  launch.out = ChildStream::File(outPath);
  launch.err = ChildStream::File(errPath);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = program.find('/') == std::string::npos ? -1 : StartChild(launch);
  if (pid <= 0) {
    result.err = "spawn failed";
    return result;
  }
  if (startedPid) *startedPid = pid;
  const ChildEnd end = FinishChild(pid, timeLimit, start);
  result.timedOut = end.timedOut;
  result.exitCode = end.ExitCode();
  result.seconds = end.seconds;
  result.out = ReadWholeFile(outPath);
  result.err = ReadWholeFile(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return result;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The program's own lines on stderr; other libraries may add noise of their own (e.g. a Wayland
// client library complaining about XDG_RUNTIME_DIR), which is not the program's output.
inline std::vector<std::string> OwnLines(const std::string& err) {
  std::vector<std::string> own;
  for (const std::string& line : Lines(err))
    if (line.rfind("tindrova:", 0) == 0) own.push_back(line);
  return own;
}

// What --stats reported: "tindrova: stats: frames N, ticks T in S s (...)" on stderr.
struct Stats {
  bool found = false;
  int lines = 0;  // how many such lines there were; the first one is read
  long frames = -1, ticks = -1;
  double seconds = -1;
};

inline Stats ParseStats(const std::string& err) {
  Stats s;
  for (const std::string& line : Lines(err)) {
    long frames = 0, ticks = 0;
    double seconds = 0;
    char open = 0;
    if (std::sscanf(line.c_str(), "tindrova: stats: frames %ld, ticks %ld in %lf s %c", &frames,
                    &ticks, &seconds, &open) != 4 ||
        open != '(')
      continue;
    if (s.lines++ > 0) continue;
    s.found = true;
    s.frames = frames;
    s.ticks = ticks;
    s.seconds = seconds;
  }
  return s;
}
