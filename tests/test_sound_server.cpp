// The demo on a real sound server that freezes under it: a private PulseAudio with a null sink,
// started by the test and stopped with SIGSTOP while the demo plays. A stop signal must still end
// the demo within a second, and the music's end must still end it when the tune would. Run by
// CTest; skipped where PulseAudio is not installed or cannot start.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pulse_server.h"
#include "run_program.h"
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

class FrozenSoundServer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("sound");
    ASSERT_FALSE(dir_.empty());
    fs::create_directory(dir_ + "/server");
    server_ = std::make_unique<PulseServer>(dir_ + "/server");
    if (!server_->ready()) GTEST_SKIP() << server_->error();
  }
  void TearDown() override {
    server_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Starts the demo headless on the private server with `music`.
  std::unique_ptr<BackgroundRun> StartDemo(const std::string& music, const std::vector<std::string>& args) {
    fs::copy_file(music, dir_ + "/tindrova.mp3", fs::copy_options::overwrite_existing);
    return std::make_unique<BackgroundRun>(
        TINDROVA_BINARY, args, dir_,
        std::vector<std::string>{"SDL_VIDEODRIVER=offscreen", "DISPLAY=", "WAYLAND_DISPLAY=",
                                 "SDL_AUDIODRIVER=pulseaudio", server_->ClientEnv()},
        30);
  }

  std::string dir_;
  std::unique_ptr<PulseServer> server_;
};

int Signal(const std::string& name) { return name == "SIGINT" ? SIGINT : SIGTERM; }

class FrozenThenStopped : public FrozenSoundServer, public ::testing::WithParamInterface<const char*> {};

// The server freezes; a stop signal a second later still ends the demo within a second.
TEST_P(FrozenThenStopped, EndsWithinASecond) {
  auto demo = StartDemo(TINDROVA_TUNE, {"--window"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_FALSE(demo->Done()) << demo->Wait().err;
  server_->Freeze();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::vector<pid_t> pids = ChildrenNamed("tindrova");
  ASSERT_EQ(pids.size(), 1u);
  kill(pids[0], Signal(GetParam()));
  const auto asked = Clock::now();
  EXPECT_LT(demo->SecondsAfter(asked), 1.0);
  EXPECT_EQ(demo->Wait().exitCode, 0) << demo->Wait().err;
}

INSTANTIATE_TEST_SUITE_P(By, FrozenThenStopped, ::testing::Values("SIGTERM", "SIGINT"),
                         [](const auto& info) { return std::string(info.param); });

// The server freezes half a second into a 2 s tune: the music's clock goes on by the wall clock,
// one line says the sound was lost, and the demo ends when the tune would have.
TEST_F(FrozenSoundServer, TheTuneStillEndsTheDemoOnTime) {
  const auto started = Clock::now();
  auto demo = StartDemo(std::string(TEST_DATA_DIR) + "/short.mp3", {"--window"});
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ASSERT_FALSE(demo->Done()) << demo->Wait().err;
  server_->Freeze();
  const ProgramResult& r = demo->Wait();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // 2 s of tune, a few device buffers before the loss is noticed, up to 100 ms to the close
  EXPECT_GE(seconds, 1.8) << r.err;
  EXPECT_LE(seconds, 3.5) << r.err;
  int lost = 0;
  std::stringstream lines(r.err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("tindrova:", 0) == 0) {
      EXPECT_NE(line.find("sound"), std::string::npos) << "unexpected line: " << line;
      ++lost;
    }
  EXPECT_EQ(lost, 1) << r.err;
}

}  // namespace
