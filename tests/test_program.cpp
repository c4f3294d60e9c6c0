// End-to-end tests of the real program with no X server (SDL's offscreen video driver, no
// DISPLAY): the demo ends with its music, no display server, no audio device, SIGTERM, SIGINT,
// SIGHUP and SIGQUIT, a hang-up ignored at start, and the name a sound server lists the music
// under (bad and unusual music files are in test_music_files.cpp). Run by CTest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pulse_server.h"
#include "run_program.h"
#include "sched_peer.h"
#include "xserver.h"

#ifndef TEST_DATA_DIR
#error "TEST_DATA_DIR must point at tests/data"
#endif
#ifndef TINDROVA_TUNE
#error "TINDROVA_TUNE must point at the shipped tindrova.mp3"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The child's environment: drawing into memory, SDL's dummy sound device, and nothing through
// which an X11 or Wayland box could appear.
const std::vector<std::string> kNoScreen{"SDL_VIDEODRIVER=offscreen",
                                         "DISPLAY=", "WAYLAND_DISPLAY="};
std::vector<std::string> Headless(const std::string& audioDriver = "dummy") {
  std::vector<std::string> env = kNoScreen;
  env.push_back("SDL_AUDIODRIVER=" + audioDriver);
  return env;
}

// The one --stats line of a run.
Stats OnlyStats(const std::string& err) {
  const Stats s = ParseStats(err);
  EXPECT_LE(s.lines, 1) << "more than one stats line:\n" << err;
  return s;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("program");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  void InstallMusic(const std::string& source) {
    fs::copy_file(source, dir_ + "/tindrova.mp3", fs::copy_options::overwrite_existing);
  }
  ProgramResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    double timeLimit = 30) {
    return RunProgram(TINDROVA_BINARY, args, dir_, env, timeLimit);
  }

  std::string dir_;
};

std::string Data(const std::string& name) { return std::string(TEST_DATA_DIR) + "/" + name; }

// ---------------------------------------------------------------------------------------------
// The music's end closes the demo, on a sound device and on the silent clock alike.

struct EndCase {
  const char* name;
  const char* audioDriver;
  bool silent;  // no device opens: one line says so
};

std::ostream& operator<<(std::ostream& out, const EndCase& c) { return out << c.name; }

class MusicEnd : public ProgramTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(MusicEnd, ClosesByItselfAfterTwoSecondsHavingDrawnSixtyFramesPerSecond) {
  const EndCase& c = GetParam();
  InstallMusic(Data("short.mp3"));  // exactly 2.000 s
  SchedulingPeer peer;
  const ProgramResult r = Run({"--window", "--stats"}, Headless(c.audioDriver));
  peer.Stop();
  ASSERT_FALSE(r.timedOut) << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_GE(r.seconds, 1.8) << r.err;

  const Stats s = OnlyStats(r.err);
  ASSERT_TRUE(s.found) << r.err;
  ASSERT_GT(s.seconds, 0) << r.err;
  // The demo's own time line: from its first tick to the close, 2 s of music and up to ~100 ms
  // until the close is seen, with room for a slow device; on a busy machine as much again as
  // twice what the load held a peer thread back (the dummy device's thread falls behind the
  // same way). Before it, the start (to the first present, which the line gives); after it, the
  // way out, within a second as a close by hand.
  const double lag = peer.WorstLagSeconds();
  EXPECT_GE(s.seconds, 1.9) << r.err;
  EXPECT_LE(s.seconds, 2.6 + 2 * lag) << "a peer thread fell " << lag << " s behind\n" << r.err;
  double firstPresentMs = -1;
  const size_t at = r.err.find("first present ");
  if (at != std::string::npos) firstPresentMs = std::atof(r.err.c_str() + at + 14);
  ASSERT_GE(firstPresentMs, 0) << r.err;
  EXPECT_LE(r.seconds - firstPresentMs / 1000 - s.seconds, 1.0 + 2 * lag)
      << "the way out took long; a peer thread fell " << lag << " s behind\n"
      << r.err;
  EXPECT_NEAR(s.frames / s.seconds, 60.0, 2.0) << r.err;
  EXPECT_NEAR(s.ticks, s.frames, 1) << "every tick draws one frame\n" << r.err;

  int silentLines = 0;
  for (const std::string& line : OwnLines(r.err)) {
    if (line.find("playing silently") != std::string::npos) {
      ++silentLines;
    } else {
      EXPECT_EQ(line.rfind("tindrova: stats:", 0), 0u) << "unexpected line: " << line;
    }
  }
  EXPECT_EQ(silentLines, c.silent ? 1 : 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Drivers, MusicEnd,
                         ::testing::Values(EndCase{"SoundDevice", "dummy", false},
                                           EndCase{"NoSoundDevice", "nosuchdriver", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// No display server at all, with and without the start-up question.

class NoDisplay : public ProgramTest,
                  public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(NoDisplay, ExitsWithOneAndSaysSo) {
  InstallMusic(Data("short.mp3"));
  std::vector<std::string> args = GetParam();
  args.push_back("--stats");
  const ProgramResult r =
      Run(args, {"SDL_VIDEODRIVER=", "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=dummy"}, 10);
  ASSERT_FALSE(r.timedOut) << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_LT(r.seconds, 5.0);
  const std::vector<std::string> own = OwnLines(r.err);
  ASSERT_EQ(own.size(), 1u) << r.err;
  EXPECT_EQ(own[0].rfind("tindrova: cannot open the display: ", 0), 0u) << own[0];
}

INSTANTIATE_TEST_SUITE_P(Options, NoDisplay,
                         ::testing::Values(std::vector<std::string>{"--window"},
                                           std::vector<std::string>{}),
                         [](const auto& info) {
                           return info.param.empty() ? std::string("Asking")
                                                     : std::string("Window");
                         });

// Where no box can be shown (SDL's offscreen driver draws, but has no boxes), the question is not
// taken as Cancel: one line says it could not be asked and how to answer it on the command line.
TEST_F(ProgramTest, AQuestionThatCannotBeShownSaysHowToAnswerIt) {
  InstallMusic(Data("short.mp3"));
  const ProgramResult r = Run({}, Headless(), 10);
  ASSERT_FALSE(r.timedOut) << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::vector<std::string> own = OwnLines(r.err);
  ASSERT_EQ(own.size(), 1u) << r.err;
  EXPECT_EQ(own[0].rfind("tindrova: cannot show the start-up question", 0), 0u) << own[0];
  EXPECT_NE(own[0].find("-w for a window, -f for full-screen"), std::string::npos) << own[0];
}

// A sound device that takes long to open (a sound card opened straight through ALSA) holds up
// no tick: it is open before the pacing grid starts, and the first frames are on time. The
// same run with a device that opens at once is the peer: on a busy machine its ticks are late
// too.
TEST_F(ProgramTest, ASlowSoundDeviceHoldsUpNoTick) {
  InstallMusic(Data("short.mp3"));
  auto percentileOf = [&](bool slowDevice) {
    std::vector<std::string> env = Headless();
    if (slowDevice) env.push_back("LD_PRELOAD=" + std::string(SLOWAUDIO_LIBRARY));
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back("ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                  "verify_asan_link_order=0");
    const ProgramResult r = Run({"--window", "--stats"}, env, 20);
    EXPECT_FALSE(r.timedOut) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    double percentile = -1;
    for (const std::string& line : OwnLines(r.err)) {
      const size_t at = line.find("99th percentile ");
      if (at != std::string::npos) percentile = std::atof(line.c_str() + at + 16);
    }
    EXPECT_GE(percentile, 0) << r.err;
    return percentile;
  };
  const double peer = percentileOf(false);
  const double slow = percentileOf(true);
  // a device opened after the grid started made the first ten or so ticks 150 ms late
  EXPECT_LT(slow, peer + 75.0) << "the same run with a device that opens at once: " << peer
                               << " ms";
}

// ---------------------------------------------------------------------------------------------
// No thread to spare (a process limit): wherever thread creation first fails, the program says
// which thread it could not start and exits with 1, never with an uncaught exception.

class ThreadLimit : public ProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(ThreadLimit, EndsWithOneLineNamingTheThread) {
  InstallMusic(Data("short.mp3"));
  std::vector<std::string> env = Headless();
  env.push_back("LD_PRELOAD=" + std::string(THREADLIMIT_LIBRARY));
  env.push_back("TINDROVA_TEST_THREADS=" + std::to_string(GetParam()));
  // the sanitizer run-time wants to come first; here the limit's library does
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back("ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                "verify_asan_link_order=0");
  const ProgramResult r = Run({"--window"}, env, 20);
  ASSERT_FALSE(r.timedOut) << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
  std::vector<std::string> own = OwnLines(r.err);
  // a sound device that cannot start its thread is a missing device: said once, then silence
  if (!own.empty() && own[0].rfind("tindrova: no audio device", 0) == 0) own.erase(own.begin());
  ASSERT_EQ(own.size(), 1u) << r.err;
  EXPECT_EQ(own[0].rfind("tindrova: cannot start the ", 0), 0u) << own[0];
  EXPECT_NE(own[0].find("thread: Resource temporarily unavailable"), std::string::npos) << own[0];
}

// 0: the signal watcher fails; 1: the music's thread; 2: the sound device's own thread (the music
// goes on silently), and then the pacing thread; 3: the pacing thread alone.
INSTANTIATE_TEST_SUITE_P(FirstFailing, ThreadLimit, ::testing::Values(0, 1, 2, 3),
                         [](const auto& info) { return "After" + std::to_string(info.param); });

// With threads enough the same run plays to its end: the library itself changes nothing.
TEST_F(ProgramTest, TheThreadLimitLibraryAloneChangesNothing) {
  InstallMusic(Data("short.mp3"));
  std::vector<std::string> env = Headless();
  env.push_back("LD_PRELOAD=" + std::string(THREADLIMIT_LIBRARY));
  env.push_back("TINDROVA_TEST_THREADS=100");
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back("ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                "verify_asan_link_order=0");
  const ProgramResult r = Run({"--window"}, env, 20);
  ASSERT_FALSE(r.timedOut) << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// ---------------------------------------------------------------------------------------------
// SIGTERM, SIGINT, SIGHUP and SIGQUIT end a running demo cleanly.

class Signals : public ProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(Signals, EndTheDemoWithinASecond) {
  const int sig = GetParam();
  InstallMusic(TINDROVA_TUNE);  // long enough that only the signal can end the run in time
  // A signal ignored here would stay ignored in the child, and SDL only catches signals that
  // are left at their default.
  struct sigaction old {
  }, dfl{};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, &old);

  BackgroundRun run(TINDROVA_BINARY, {"--window", "--stats"}, dir_, Headless(), 60);
  std::vector<pid_t> pids;
  for (int i = 0; i < 1000 && pids.empty() && !run.Done(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pids = ChildrenNamed("tindrova");
  }
  if (pids.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // running
  SchedulingPeer peer;
  const Clock::time_point signalled = Clock::now();
  for (pid_t pid : pids) kill(pid, sig);
  const double afterSignal = run.SecondsAfter(signalled);
  peer.Stop();
  const ProgramResult& r = run.Wait();
  sigaction(sig, &old, nullptr);

  ASSERT_EQ(pids.size(), 1u) << "the program did not start";
  ASSERT_FALSE(r.timedOut) << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // within a second, and on a busy machine what the load held a peer thread back on top
  EXPECT_LT(afterSignal, 1.0 + 2 * peer.WorstLagSeconds())
      << "a peer thread fell " << peer.WorstLagSeconds() << " s behind";
  const Stats s = OnlyStats(r.err);
  ASSERT_TRUE(s.found) << r.err;
  EXPECT_GT(s.frames, 30) << "the demo was running when the signal came";
}

INSTANTIATE_TEST_SUITE_P(Each, Signals, ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         [](const auto& info) {
                           switch (info.param) {
                             case SIGTERM:
                               return std::string("SIGTERM");
                             case SIGINT:
                               return std::string("SIGINT");
                             case SIGHUP:
                               return std::string("SIGHUP");
                             default:
                               return std::string("SIGQUIT");
                           }
                         });

// A signal ignored when the program starts (nohup) stays ignored; SIGTERM still ends it.
TEST_F(ProgramTest, AHangUpIgnoredAtStartStaysIgnored) {
  InstallMusic(TINDROVA_TUNE);
  struct sigaction old {
  }, ign{}, dfl{};
  ign.sa_handler = SIG_IGN;
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGHUP, &ign, &old);  // inherited by the program
  struct sigaction oldTerm {};
  sigaction(SIGTERM, &dfl, &oldTerm);
  BackgroundRun run(TINDROVA_BINARY, {"--window", "--stats"}, dir_, Headless(), 60);
  std::vector<pid_t> pids;
  for (int i = 0; i < 1000 && pids.empty() && !run.Done(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pids = ChildrenNamed("tindrova");
  }
  sigaction(SIGHUP, &old, nullptr);  // the program has started with it ignored
  ASSERT_EQ(pids.size(), 1u) << "the program did not start";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  kill(pids[0], SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_FALSE(run.Done()) << "SIGHUP ended a program started with it ignored\n" << run.Wait().err;
  SchedulingPeer peer;
  const Clock::time_point signalled = Clock::now();
  kill(pids[0], SIGTERM);
  const double afterSignal = run.SecondsAfter(signalled);
  peer.Stop();
  EXPECT_LT(afterSignal, 1.0 + 2 * peer.WorstLagSeconds())
      << "a peer thread fell " << peer.WorstLagSeconds() << " s behind";
  const ProgramResult& r = run.Wait();
  sigaction(SIGTERM, &oldTerm, nullptr);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // it ran on after the hang-up (a second in) by its own clock, drawing all along
  const Stats s = OnlyStats(r.err);
  EXPECT_GT(s.seconds, 1.5) << "it ran on after the hang-up\n" << r.err;
  EXPECT_GT(s.frames, 60) << "it ran on after the hang-up\n" << r.err;
}

// ---------------------------------------------------------------------------------------------
// A sound server's mixers list the demo's stream under the program's name (SDL's own default is
// "SDL Application"), unless the user named it in SDL_APP_NAME. A PulseAudio server of the
// test's own, with a null sink; skipped where none can start.

TEST_F(ProgramTest, SoundServersListTheStreamUnderTheProgramsName) {
  PulseServer server(dir_);
  if (server.missing()) GTEST_SKIP() << server.error();
  ASSERT_TRUE(server.ready()) << server.error();
  InstallMusic(TINDROVA_TUNE);
  const struct {
    const char* name;
    std::vector<std::string> env;
    const char* shown;
  } cases[] = {
      {"ours", {}, "Tindrova av Quop"},
      {"the user's", {"SDL_APP_NAME=Picked"}, "Picked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = kNoScreen;
    env.insert(env.end(), {"SDL_AUDIODRIVER=pulseaudio", server.ClientEnv()});
    env.insert(env.end(), c.env.begin(), c.env.end());
    BackgroundRun demo(TINDROVA_BINARY, {"--window"}, dir_, env, 60);
    std::string streams;
    for (int i = 0; i < 200 && !demo.Done(); ++i) {
      streams = server.Ask({"list", "sink-inputs"});
      if (streams.find("application.name") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(streams.find(std::string("application.name = \"") + c.shown + "\""),
              std::string::npos)
        << streams;
    for (pid_t pid : ChildrenNamed("tindrova")) kill(pid, SIGTERM);
    EXPECT_EQ(demo.Wait().exitCode, 0) << demo.Wait().err;
  }
}

}  // namespace
