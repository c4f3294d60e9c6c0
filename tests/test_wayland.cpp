// Full-screen under a Wayland compositor: weston nested in a private Xvfb (its X11 backend, with
// pixman), the demo on it through SDL's wayland driver and through Xwayland. Neither can really
// switch to 800x600 (the mode would be faked by scaling the window over the whole wide output),
// so -f must give the desktop-mode full-screen: the 4:3 picture, unstretched, between black bars.
// Pictures come from weston-screenshooter (weston runs with --debug for it). Needs Xvfb, weston
// and weston-screenshooter (and Xwayland for its case); skipped without them. Run by CTest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pngread.h"
#include "run_program.h"
#include "xserver.h"

#ifndef TINDROVA_TUNE
#error "TINDROVA_TUNE must point at the shipped tindrova.mp3"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The output: twice as wide as tall, so a 4:3 picture fits at its own size (factor 1) with a
// bar of 200 pixels on either side, and a stretched one shows at once.
constexpr int kOutW = 1200, kOutH = 600;
constexpr int kBar = (kOutW - 800) / 2;
const char kSocket[] = "tindrova-test";

// The w x h rectangle of `shot` at (x0, y0) as a picture of its own.
Picture Crop(const Picture& shot, int x0, int y0, int w, int h) {
  Picture part;
  if (x0 < 0 || y0 < 0 || x0 + w > shot.width || y0 + h > shot.height) return part;
  part.width = w;
  part.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      part.pixels.push_back(shot.pixels[static_cast<size_t>(y0 + y) * shot.width + x0 + x]);
  return part;
}

// True when every pixel of the rectangle (x, y, w, h) of `shot` is white.
bool White(const Picture& shot, int x, int y, int w, int h) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i)
      if ((shot.pixels[static_cast<size_t>(j) * shot.width + i] & 0xFFFFFF) != 0xFFFFFF)
        return false;
  return true;
}

// weston on its X11 backend inside `x`, one kOutW x kOutH output, its socket and Xwayland's (when
// asked for) in a private runtime folder, no configuration file, screenshots allowed.
class NestedWeston {
 public:
  NestedWeston(const XServer& x, const std::string& dir, bool xwayland)
      : dir_(dir), runtime_(dir + "/runtime") {
    fs::create_directories(runtime_);
    chmod(runtime_.c_str(), 0700);
    log_ = dir_ + "/weston.log";
    std::vector<std::string> args{"weston",
                                  "--backend=x11-backend.so",
                                  "--use-pixman",
                                  "--debug",
                                  std::string("--socket=") + kSocket,
                                  "--width=" + std::to_string(kOutW),
                                  "--height=" + std::to_string(kOutH),
                                  "--idle-time=0"};
    if (xwayland) args.push_back("--xwayland");
    pid_ = Spawn(args,
                 {"DISPLAY=" + x.display(), "XDG_RUNTIME_DIR=" + runtime_,
                  "XDG_CONFIG_HOME=" + dir_, "HOME=" + dir_, "PATH=/usr/bin:/bin"},
                 dir_, log_);
    if (pid_ == 0) {
      error_ = "cannot start weston";
      return;
    }
    // ready once the shell is up and (with Xwayland) the X socket is named in the log
    const std::string listening = "xserver listening on display :";
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      if (WaitForExit(pid_, 0)) {
        pid_ = 0;
        error_ = "weston exited at start-up: " + ReadWholeFile(log_);
        return;
      }
      const std::string text = ReadWholeFile(log_);
      const bool shell = text.find("weston-desktop-shell") != std::string::npos &&
                         fs::exists(runtime_ + "/" + kSocket);
      const size_t at = text.find(listening);
      const size_t digits =
          at == std::string::npos ? 0 : text.find_first_not_of("0123456789", at + listening.size());
      if (shell && (!xwayland || (at != std::string::npos && digits > at + listening.size()))) {
        if (xwayland)
          xDisplay_ = text.substr(at + listening.size() - 1, digits - (at + listening.size() - 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the shell maps its surfaces
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "weston did not come up: " + ReadWholeFile(log_);
  }
  ~NestedWeston() { StopProcess(pid_); }
  NestedWeston(const NestedWeston&) = delete;
  NestedWeston& operator=(const NestedWeston&) = delete;

  bool Up() const { return pid_ > 0 && error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& runtime() const { return runtime_; }
  const std::string& xDisplay() const { return xDisplay_; }  // Xwayland's, e.g. ":2"

  // The whole output as weston-screenshooter takes it (into a folder of its own: it names the
  // file by the time); empty when it fails.
  Picture Screenshot(const std::string& name) {
    const std::string shots = dir_ + "/shot-" + name;
    fs::create_directories(shots);
    const pid_t pid = Spawn({"weston-screenshooter"},
                            {"WAYLAND_DISPLAY=" + std::string(kSocket),
                             "XDG_RUNTIME_DIR=" + runtime_, "PATH=/usr/bin:/bin"},
                            shots, dir_ + "/screenshooter.log");
    Picture p;
    if (pid == 0) return p;
    FinishChild(pid, 30);
    for (const auto& entry : fs::directory_iterator(shots)) {
      std::string error;
      if (entry.path().extension() == ".png" &&
          ReadPng(entry.path().string(), &p.pixels, &p.width, &p.height, &error)) {
        fs::rename(entry.path(), dir_ + "/" + name + ".png");
        break;
      }
    }
    fs::remove_all(shots);
    return p;
  }

 private:
  std::string dir_, runtime_, log_, error_, xDisplay_;
  pid_t pid_ = 0;
};

struct Backend {
  const char* name;
  bool xwayland;  // through Xwayland (SDL's x11 driver) rather than SDL's wayland driver
};

class WaylandFullScreen : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "weston", "weston-screenshooter"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (packages xvfb, weston)";
    if (GetParam().xwayland && !OnPath("Xwayland"))
      GTEST_SKIP() << "Xwayland is not installed (package xwayland)";
    dir_ = MakeTempDir("wayland");
    ASSERT_FALSE(dir_.empty());
    // the sanitizer build: libraries SDL loads keep allocations past exit that are not ours
    WriteWholeFile(dir_ + "/lsan.supp",
                   "leak:libdbus-1.so\nleak:libwayland-client.so\nleak:libEGL\n");
    x_ = std::make_unique<XServer>(std::to_string(kOutW) + "x" + std::to_string(kOutH) + "x24");
    if (x_->display().empty()) GTEST_SKIP() << "no Xvfb to nest weston in: " << x_->error();
    weston_ = std::make_unique<NestedWeston>(*x_, dir_, GetParam().xwayland);
    if (!weston_->Up()) GTEST_SKIP() << "weston cannot start here: " << weston_->error();
  }
  void TearDown() override {
    weston_.reset();
    x_.reset();
    if (dir_.empty()) return;
    if (HasFailure())
      std::printf("screenshots and logs kept in %s\n", dir_.c_str());
    else
      fs::remove_all(dir_);
  }

  // A screenshot once the picture has come (after the black second full-screen starts with).
  Picture ScreenshotOfPicture(const std::string& name, const BackgroundRun& demo) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    Picture shot;
    while (Clock::now() < deadline && !demo.Done()) {
      shot = weston_->Screenshot(name);
      // the demo's picture is up once the floor of the field is white below a black sky (the
      // desktop's background is neither)
      if (shot.width == kOutW && shot.height == kOutH &&
          White(shot, kBar + 300, kOutH - 10, 200, 10) &&
          NonBlack(shot, kBar + 300, 150, 200, 10) == 0)
        return shot;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return shot;
  }

  std::string dir_;
  std::unique_ptr<XServer> x_;
  std::unique_ptr<NestedWeston> weston_;
};

// -f on the compositor: one line says the desktop's mode is used, the screen shows the picture at
// its own shape and size (factor 1 on this 1200x600 output) as one of the rendered frames, the
// bars either side are black, and a stop signal still ends the demo with 0.
TEST_P(WaylandFullScreen, FullScreenKeepsTheFourToThreePictureBetweenBlackBars) {
  const std::string frames = dir_ + "/frames";
  fs::create_directories(frames);
  const ProgramResult rendered = RunProgram(
      TINDROVA_BINARY, {"--render", "900", "--out", ".", "--seed", "2024"}, frames, {}, 240);
  ASSERT_EQ(rendered.exitCode, 0) << rendered.err;

  fs::copy_file(TINDROVA_TUNE, dir_ + "/tindrova.mp3", fs::copy_options::overwrite_existing);
  std::vector<std::string> env{
      "XDG_RUNTIME_DIR=" + weston_->runtime(), "SDL_AUDIODRIVER=dummy",
      "LSAN_OPTIONS=suppressions=" + dir_ + "/lsan.supp:print_suppressions=0"};
  if (GetParam().xwayland) {
    env.insert(env.end(),
               {"SDL_VIDEODRIVER=x11", "DISPLAY=" + weston_->xDisplay(), "WAYLAND_DISPLAY="});
  } else {
    env.insert(env.end(),
               {"SDL_VIDEODRIVER=wayland", "WAYLAND_DISPLAY=" + std::string(kSocket), "DISPLAY="});
    // In the sanitizer build: the libraries SDL's wayland driver loads and unloads again keep
    // allocations past exit, and once unloaded LeakSanitizer cannot name them for a suppression;
    // the demo's own leaks are the X11 tests' to find.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
  }
  BackgroundRun demo(TINDROVA_BINARY, {"-f", "--seed", "2024"}, dir_, env, 90);
  const Picture shot = ScreenshotOfPicture(std::string("fullscreen-") + GetParam().name, demo);
  ASSERT_FALSE(demo.Done()) << demo.Wait().err;
  for (pid_t pid : ChildrenNamed("tindrova")) kill(pid, SIGTERM);
  const ProgramResult& r = demo.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("tindrova: the display has no 800x600, 32-bit, 60 Hz mode; full-screen at "
                       "the desktop's " +
                       std::to_string(kOutW) + "x" + std::to_string(kOutH) +
                       " with the picture scaled\n"),
            std::string::npos)
      << r.err;

  ASSERT_EQ(shot.width, kOutW) << "no screenshot";
  ASSERT_EQ(shot.height, kOutH);
  EXPECT_EQ(NonBlack(shot, 0, 0, kBar, kOutH), 0) << "left bar";
  EXPECT_EQ(NonBlack(shot, kOutW - kBar, 0, kBar, kOutH), 0) << "right bar";
  EXPECT_GT(FirstEqualFrame(Crop(shot, kBar, 0, 800, 600), frames, 900), 0)
      << "the picture between the bars is none of frames 1..900";
}

INSTANTIATE_TEST_SUITE_P(Drivers, WaylandFullScreen,
                         ::testing::Values(Backend{"Wayland", false}, Backend{"Xwayland", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
