// The test-support layer the end-to-end tests stand on: children started as a ChildLaunch says
// (descriptors, folder, environment, signals), the wait with a time limit (it never fires on a
// child that ends in time), StopProcess on a child that ignores SIGTERM, the shell helper, the
// --stats reader and the whole-file helpers. Real children of /bin/sh; run by CTest.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// Each test builds a ChildLaunch, hands it to RunChild, or to StartChild followed by a separate
// wait, and judges the child by its end status and by what it wrote. Output comes back through
// DIR/out or through a pipe whose write end the test closes after the start. The fixture gives
// every Process test a fresh folder and deletes it afterwards. Signal actions and environment
// variables belong to the whole test process, so tests that change them put them back at their
// end.
class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("process");
    // An empty dir_ would turn dir_ + "/out" into "/out" at the file system's root; the failed
    // assertion keeps the test body from running.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // `script` run by /bin/sh with stdout in DIR/out (unless `launch` sends it elsewhere).
  ChildLaunch Shell(const std::string& script) const {
    ChildLaunch launch;
    launch.argv = {"/bin/sh", "-c", script};
    launch.out = ChildStream::File(dir_ + "/out");
    return launch;
  }

  std::string dir_;
};

TEST_F(Process, TheChildGetsTheDescriptorsFolderAndEnvironmentItIsGiven) {
  struct Case {
    const char* name;
    std::string script;
    // A plain function pointer takes only lambdas without captures, so the folder is passed in as
    // an argument. Null leaves the launch as Shell made it.
    void (*adjust)(ChildLaunch*, const std::string& dir);
    int exitCode;
    std::string out;
  };
  const Case cases[] = {
      {"stdout in a file", "echo hello", nullptr, 0, "hello\n"},
      {"stdin from /dev/null", "cat; echo end",
       [](ChildLaunch* s, const std::string&) { s->in = ChildStream::Null(false); }, 0, "end\n"},
      {"stdout closed", "[ -e /proc/self/fd/1 ]",
       [](ChildLaunch* s, const std::string&) { s->out = ChildStream::Shut(); }, 1, ""},
      {"stdout open", "[ -e /proc/self/fd/1 ]", nullptr, 0, ""},
      {"stderr appended to stdout's file", "echo one; echo two >&2",
       [](ChildLaunch* s, const std::string& dir) {
         // Both streams append to one file, so each write lands at its end and "two" cannot
         // overwrite "one".
         s->out = s->err = ChildStream::AppendTo(dir + "/out");
       },
       0, "one\ntwo\n"},
      {"working folder", "pwd -P", [](ChildLaunch* s, const std::string& dir) { s->dir = dir; }, 0,
       fs::canonical(dir_).string() + "\n"},
      {"environment changed", "echo \"$TS_SET:${TS_GONE-unset}\"",
       [](ChildLaunch* s, const std::string&) {
         // "TS_GONE=" has to remove the variable, not empty it: ${TS_GONE-unset} gives "unset" for
         // a missing variable but nothing for an empty one.
         s->env = EnvironmentWith({"TS_SET=1", "TS_GONE="});
       },
       0, "1:unset\n"},
      {"environment whole", "echo \"${HOME-unset}:$ONLY\"",
       [](ChildLaunch* s, const std::string&) { s->env = std::vector<std::string>{"ONLY=1"}; }, 0,
       "unset:1\n"},
  };
  // Set in this process so that the child would inherit it if the launch did not take it out.
  setenv("TS_GONE", "here", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With stdout closed nothing writes DIR/out, and the previous case's text would be read in its
    // place.
    fs::remove(dir_ + "/out");
    ChildLaunch launch = Shell(c.script);
    if (c.adjust) c.adjust(&launch, dir_);
    const std::optional<ChildEnd> end = RunChild(launch, 30);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->timedOut);
    EXPECT_EQ(end->ExitCode(), c.exitCode);
    EXPECT_EQ(ReadWholeFile(dir_ + "/out"), c.out);
  }
  unsetenv("TS_GONE");
}

TEST_F(Process, APipeGivenAsADescriptorCarriesTheOutput) {
  int fds[2];
  // O_CLOEXEC keeps the original pipe ends from staying open in the program the child executes.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ChildLaunch launch = Shell("echo through");
  launch.out = ChildStream::Dup(fds[1]);
  const pid_t pid = StartChild(launch);
  // While this copy of the write end is open, the read below would never see end of file, and a
  // child that died silently would hang the test.
  close(fds[1]);
  ASSERT_GT(pid, 0);
  char buffer[64] = {};
  const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  // A failed read returns -1, which must not become a huge string length.
  EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "through\n");
  EXPECT_EQ(FinishChild(pid, 30).ExitCode(), 0);
}

// A signal this process ignores stays ignored in the child, unless the launch puts it back to its
// default action.
TEST_F(Process, DefaultSignalsUndoWhatThisProcessIgnores) {
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  // An ignored signal stays ignored across fork and exec, so it is set here before the children
  // start.
  sigaction(SIGTERM, &ignore, &saved);
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "SIGTERM restored" : "SIGTERM left ignored");
    // With SIGTERM ignored the shell survives its own kill and reaches exit 3; with the default
    // action it dies before that.
    ChildLaunch launch = Shell("kill -TERM $$; exit 3");
    if (restore) launch.defaultSignals = {SIGTERM};
    const std::optional<ChildEnd> end = RunChild(launch, 30);
    ASSERT_TRUE(end);
    if (restore) {
      ASSERT_TRUE(WIFSIGNALED(end->status));
      EXPECT_EQ(WTERMSIG(end->status), SIGTERM);
    } else {
      EXPECT_EQ(end->ExitCode(), 3);
    }
  }
  sigaction(SIGTERM, &saved, nullptr);
}

TEST_F(Process, TheLimitKillsOnlyAChildThatOutlivesIt) {
  // in time: the limit never fires, however long it is against the child's run
  for (const char* script : {"exit 0", "exit 7", "sleep 0.2"}) {
    SCOPED_TRACE(script);
    const std::optional<ChildEnd> end = RunChild(Shell(script), 60);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->timedOut);
    EXPECT_EQ(end->ExitCode(), std::string(script) == "exit 7" ? 7 : 0);
  }
  // past it: killed at the limit, not waited for
  const std::optional<ChildEnd> end = RunChild(Shell("exec sleep 60"), 0.3);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->timedOut);
  // A child ended by a signal has no exit code, so -1 stands in and the signal is read from the
  // raw status.
  EXPECT_EQ(end->ExitCode(), -1);
  ASSERT_TRUE(WIFSIGNALED(end->status));
  EXPECT_EQ(WTERMSIG(end->status), SIGKILL);
  // Well under the 60 s sleep, so the child cannot have ended by itself.
  EXPECT_LT(end->seconds, 30);
}

TEST_F(Process, WaitForExitReportsARunningChildAndReapsAnEndedOne) {
  // exec makes the sleep take over the shell's pid, so the SIGKILL below reaches it and leaves no
  // orphan.
  const pid_t pid = StartChild(Shell("exec sleep 60"));
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(WaitForExit(pid, 0.1));
  EXPECT_EQ(kill(pid, 0), 0) << "still there after a wait that ran out";
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_TRUE(WaitForExit(pid, 30, &status));
  EXPECT_TRUE(WIFSIGNALED(status));
  // Signal 0 only probes for the pid. An ended child still answers until it is reaped, so -1 here
  // shows that the wait collected it.
  EXPECT_EQ(kill(pid, 0), -1) << "reaped";
  // no pid: no wait, and no other child taken for it (as waitpid would)
  const pid_t other = StartChild(Shell("exit 0"));
  ASSERT_GT(other, 0);
  // waitpid takes 0 for any child in the process group and -1 for any child; either would collect
  // `other` and make the last wait fail.
  EXPECT_FALSE(WaitForExit(0, 0.5));
  EXPECT_FALSE(WaitForExit(-1, 0.5));
  EXPECT_TRUE(WaitForExit(other, 30));
}

TEST_F(Process, StopProcessEndsAChildThatIgnoresSigterm) {
  // The second script's empty trap ignores SIGTERM, and the sleep inherits that through exec, so
  // SIGTERM alone cannot end it.
  for (const char* script :
       {"echo ready; exec sleep 60", "trap '' TERM; echo ready; exec sleep 60"}) {
    SCOPED_TRACE(script);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ChildLaunch launch = Shell(script);
    launch.out = ChildStream::Dup(fds[1]);
    const pid_t pid = StartChild(launch);
    close(fds[1]);
    ASSERT_GT(pid, 0);
    char ready[6] = {};
    // "ready\n" is six bytes and is echoed after the trap, so the stop cannot arrive before
    // SIGTERM is ignored.
    EXPECT_EQ(read(fds[0], ready, sizeof ready), 6) << "the child's trap is set";
    close(fds[0]);
    StopProcess(pid, 0.5);
    // Cleared so that ESRCH can only come from the kill below.
    errno = 0;
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "ended and reaped";
  }
}

TEST_F(Process, AProgramThatCannotStartIsSaidSo) {
  ChildLaunch launch;
  launch.argv = {dir_ + "/no-such-program"};
  // The failed start shows up at once as -1, not later as a child's exit code.
  EXPECT_EQ(StartChild(launch), -1);
  EXPECT_FALSE(RunChild(launch, 1));
  EXPECT_EQ(StartChild(ChildLaunch{}), -1);
  const ProgramResult r = RunProgram("sh", {"-c", "exit 0"}, dir_);  // a path only, no PATH
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_EQ(r.err, "spawn failed");
}

TEST_F(Process, RunProgramAndRunShellCollectWhatTheChildSays) {
  const ProgramResult r =
      RunProgram("/bin/sh", {"-c", "echo out; echo err >&2; exit 5"}, dir_, {}, 30);
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
  const ShellResult s = RunShell("echo hi; echo no >&2; exit 4");
  EXPECT_EQ(s.status, 4);
  // RunShell's out leaves out "no", which went to stderr.
  EXPECT_EQ(s.out, "hi\n");
}

TEST(ProgramOutput, StatsLineIsReadFromItsOwnLine) {
  const struct {
    const char* err;
    bool found;
    // Counts every matching line, while the values come from the first: the two-line case gives 2
    // with frames 1, ticks 2. A match starts its line and has the bracketed part, though a final
    // newline is not needed.
    int lines;
    long frames, ticks;
    double seconds;
  } cases[] = {
      {"", false, 0, -1, -1, -1},
      {"tindrova: no sound device\n", false, 0, -1, -1, -1},
      {"tindrova: stats: frames 120, ticks 121 in 2.01 s (59.7 per second)\n", true, 1, 120, 121,
       2.01},
      {"noise\ntindrova: stats: frames 3, ticks 3 in 0.05 s (60.0 per second)", true, 1, 3, 3,
       0.05},
      {"tindrova: stats: frames 1, ticks 2 in 3 s (x)\ntindrova: stats: frames 4, ticks 5 in 6 s "
       "(y)\n",
       true, 2, 1, 2, 3},
      {"say tindrova: stats: frames 1, ticks 1 in 1 s (x)\n", false, 0, -1, -1, -1},
      {"tindrova: stats: frames 7, ticks 7 in 1 s\n", false, 0, -1, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const Stats s = ParseStats(c.err);
    EXPECT_EQ(s.found, c.found);
    EXPECT_EQ(s.lines, c.lines);
    EXPECT_EQ(s.frames, c.frames);
    EXPECT_EQ(s.ticks, c.ticks);
    EXPECT_DOUBLE_EQ(s.seconds, c.seconds);
  }
  EXPECT_EQ(OwnLines("tindrova: a\nother: b\ntindrova: c"),
            (std::vector<std::string>{"tindrova: a", "tindrova: c"}));
}

TEST_F(Process, WholeFilesAndPathLookUps) {
  // The length is given because the zero byte would otherwise end the string after "a".
  const std::string bytes("a\0b\r\n\xff", 6);
  EXPECT_TRUE(WriteWholeFile(dir_ + "/f", "longer than what follows"));
  // Shorter than the first text, so leftovers would show if the file were not truncated.
  EXPECT_TRUE(WriteWholeFile(dir_ + "/f", bytes));
  EXPECT_EQ(ReadWholeFile(dir_ + "/f"), bytes);
  EXPECT_FALSE(WriteWholeFile(dir_ + "/no-folder/f", bytes));
  // A missing file reads as empty, so callers cannot tell the two apart by the result.
  EXPECT_EQ(ReadWholeFile(dir_ + "/no-file"), "");
  const std::string sh = FindOnPath("sh");
  EXPECT_EQ(fs::path(sh).filename(), "sh");
  EXPECT_EQ(access(sh.c_str(), X_OK), 0);
  EXPECT_TRUE(OnPath("sh"));
  EXPECT_FALSE(OnPath("tindrova-no-such-tool"));
}

}  // namespace
