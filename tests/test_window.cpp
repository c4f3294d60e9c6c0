// End-to-end tests of the real program on a private Xvfb: the demo's window and the frames it
// shows, the start-up question (its keys, its close button, its text in every locale), the
// colour-depth and music boxes, ending by Escape, by the window's close and by signals in every
// state, closed or broken standard descriptors, the scaled window (--scale, resizing, placement
// by the window manager), full-screen on a screen without an 800x600 mode, Alt+Enter / F11,
// --integer-scale, an unknown SDL_RENDER_DRIVER and the words when the display cannot be opened,
// the question's place on the screen, the window's class and icon, the pause and mute keys (the
// music recorded from a PulseAudio server of the test's own) and --display (two monitors from a
// weston nested in Xvfb).
// Needs Xvfb, xdotool and ImageMagick's import; skipped without them. Run by CTest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "boxfilter.h"
#include "iconframe.h"
#include "pngread.h"
#include "pulse_server.h"
#include "run_program.h"
#include "xserver.h"

#include <X11/Xlib.h>  // after the rest: Xlib defines macros such as None, Bool and Status
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#ifndef TINDROVA_TUNE
#error "TINDROVA_TUNE must point at the shipped tindrova.mp3"
#endif
#ifndef TEST_DATA_DIR
#error "TEST_DATA_DIR must point at tests/data"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char kTitle[] = "Tindrova av Quop";

// Windows come and go between our requests; an error about one that is gone is no failure.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

struct TopWindow {
  Window id = 0;
  std::string name;
  int width = 0, height = 0;
  bool viewable = false;
};

std::string WindowName(Display* x, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(x, w, XInternAtom(x, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(x, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return name;
  }
  char* plain = nullptr;
  if (XFetchName(x, w, &plain) && plain) {
    name = plain;
    XFree(plain);
  }
  return name;
}

// The root window's children: with no window manager these are the programs' own windows.
std::vector<TopWindow> TopWindows(Display* x) {
  std::vector<TopWindow> found;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &n)) return found;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(x, children[i], &a)) continue;
    TopWindow w;
    w.id = children[i];
    w.name = WindowName(x, children[i]);
    w.width = a.width;
    w.height = a.height;
    w.viewable = a.map_state == IsViewable;
    found.push_back(w);
  }
  if (children) XFree(children);
  return found;
}

// The w x h picture whose pixel (x, y) is shot's pixel (x0 + n x, y0 + n y): the screenshot
// shrunk by n with nearest neighbour. *blocks counts the n x n blocks that are not one colour.
Picture Shrink(const Picture& shot, int x0, int y0, int n, int w, int h, long* blocks) {
  Picture small;
  small.width = w;
  small.height = h;
  *blocks = 0;
  if (x0 < 0 || y0 < 0 || x0 + n * w > shot.width || y0 + n * h > shot.height) return {};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = shot.pixels[static_cast<size_t>(y0 + n * y) * shot.width + x0 + n * x];
      small.pixels.push_back(c);
      bool uniform = true;
      for (int dy = 0; dy < n; ++dy)
        for (int dx = 0; dx < n; ++dx)
          uniform &=
              shot.pixels[static_cast<size_t>(y0 + n * y + dy) * shot.width + x0 + n * x + dx] == c;
      *blocks += !uniform;
    }
  return small;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"})
      if (!OnPath(tool))
        GTEST_SKIP() << tool << " is not installed (packages xvfb, xdotool, imagemagick)";
    dir_ = MakeTempDir("window");
    ASSERT_FALSE(dir_.empty());
    // In the sanitizer build, the D-Bus library SDL's X11 backend loads keeps an allocation past
    // exit; that is not ours, and LeakSanitizer would turn it into exit code 1.
    // glibc keeps the parsed LOCPATH (the locale test sets it) for good: not ours either.
    // A sound device given up on (its server stopped answering) is left open on purpose, with what
    // libpulse keeps for it.
    WriteWholeFile(dir_ + "/lsan.supp",
                   "leak:libdbus-1.so\nleak:__argz_add_sep\nleak:libpulse.so\n");
    XSetErrorHandler(IgnoreXError);
  }
  void TearDown() override {
    if (x_) XCloseDisplay(x_);
    x_ = nullptr;
    server_.reset();
    if (dir_.empty()) return;
    if (HasFailure())
      std::printf("screenshots and output kept in %s\n", dir_.c_str());
    else
      fs::remove_all(dir_);
  }

  // Starts this test's X server with one screen of `screen` ("WxHxDEPTH") and connects to it.
  void StartServer(const std::string& screen) {
    server_ = std::make_unique<XServer>(screen);
    ASSERT_FALSE(server_->display().empty()) << server_->error();
    x_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(x_, nullptr) << "cannot connect to " << server_->display();
  }

  // Starts the demo on this test's server with the full tune (or `music`), so that it never ends
  // by itself while a test looks at it, on SDL's dummy sound driver. `env` is added to the
  // environment, and wins over those settings.
  std::unique_ptr<BackgroundRun> StartDemo(const std::vector<std::string>& args,
                                           const std::string& music = TINDROVA_TUNE,
                                           const std::vector<std::string>& env = {}) {
    fs::copy_file(music, dir_ + "/tindrova.mp3", fs::copy_options::overwrite_existing);
    std::vector<std::string> all;
    // what `env` sets wins over these
    for (const std::string& fixed :
         {"DISPLAY=" + server_->display(), std::string("SDL_AUDIODRIVER=dummy"),
          std::string("SDL_VIDEODRIVER="), std::string("WAYLAND_DISPLAY="),
          "LSAN_OPTIONS=suppressions=" + dir_ + "/lsan.supp:print_suppressions=0"}) {
      const std::string name = fixed.substr(0, fixed.find('=') + 1);
      bool overridden = false;
      for (const std::string& e : env) overridden |= e.compare(0, name.size(), name) == 0;
      if (!overridden) all.push_back(fixed);
    }
    all.insert(all.end(), env.begin(), env.end());
    return std::make_unique<BackgroundRun>(TINDROVA_BINARY, args, dir_, all, 60);
  }

  // Waits up to `seconds` for a viewable window titled `title` that `accept`s; gives up early
  // when the run has ended. An id of 0: none came.
  TopWindow WaitForWindow(
      const std::string& title, const BackgroundRun& run,
      const std::function<bool(const TopWindow&)>& accept = [](const TopWindow&) { return true; },
      double seconds = 20) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
      for (const TopWindow& w : TopWindows(x_))
        if (w.viewable && w.name == title && accept(w)) return w;
      if (run.Done()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  // Viewable windows titled `title`.
  std::vector<TopWindow> Viewable(const std::string& title) {
    std::vector<TopWindow> shown;
    for (const TopWindow& w : TopWindows(x_))
      if (w.viewable && w.name == title) shown.push_back(w);
    return shown;
  }

  void Key(Window w, const std::string& key) {
    int status = 0;
    server_->Tool("xdotool key --window " + std::to_string(w) + " " + key, &status);
    EXPECT_EQ(status, 0) << "xdotool key " << key;
  }

  // Asks the window to close the way a window manager does: WM_PROTOCOLS / WM_DELETE_WINDOW.
  void AskToClose(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, w, False, NoEventMask, &e);
    XSync(x_, False);
  }

  Picture Screenshot(Window w, const std::string& name) {
    const std::string path = dir_ + "/" + name;
    int status = 0;
    server_->Tool("import -window " + std::to_string(w) + " PNG24:" + path, &status);
    Picture p;
    EXPECT_EQ(status, 0) << "import -window";
    EXPECT_TRUE(LoadPicture(path, &p)) << path;
    return p;
  }

  // A screenshot of `w` once it shows more than black (the black second after a switch to
  // full-screen, a slow start on a loaded machine), tried for up to `seconds`.
  Picture ScreenshotOfPicture(Window w, const std::string& name, double seconds = 15) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    Picture shot;
    do {
      shot = Screenshot(w, name);
      if (!shot.pixels.empty() && NonBlack(shot, 0, 0, shot.width, shot.height) > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (Clock::now() < deadline);
    return shot;
  }

  // Frames 1..count for `seed`, drawn offline into dir_/frames; their folder.
  std::string RenderFrames(const std::string& seed, int count) {
    const std::string frames = dir_ + "/frames";
    fs::create_directories(frames);
    const ProgramResult r = RunProgram(
        TINDROVA_BINARY, {"--render", std::to_string(count), "--out", ".", "--seed", seed}, frames,
        {}, 240);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return frames;
  }

  // The window's geometry as the X server has it now.
  TopWindow Current(Window id) {
    for (const TopWindow& w : TopWindows(x_))
      if (w.id == id) return w;
    return {};
  }

  // Waits up to `seconds` for window `id` to be w x h; true when it is.
  bool WaitForSize(Window id, int w, int h, double seconds = 10) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
      const TopWindow now = Current(id);
      if (now.width == w && now.height == h) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::unique_ptr<XServer> server_;
  Display* x_ = nullptr;
  std::string dir_;
};

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// ---------------------------------------------------------------------------------------------
// The demo window

TEST_F(WindowTest, ShowsTheRenderedFramesInOrderInAnEightHundredBySixHundredWindowAndEndsOnEscape) {
  ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
  // The same frames drawn offline, meanwhile (writing the PNG files takes a while).
  const std::string frames = dir_ + "/frames";
  fs::create_directory(frames);
  BackgroundRun render(TINDROVA_BINARY, {"--render", "300", "--out", ".", "--seed", "12345"},
                       frames, {}, 180);
  auto demo = StartDemo({"--window", "--seed", "12345"});

  const TopWindow w = WaitForWindow(kTitle, *demo);
  ASSERT_NE(w.id, 0u) << "no window titled " << kTitle << "\n" << demo->Wait().err;
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  Pause(1.0);
  const Picture early = Screenshot(w.id, "early.png");
  Pause(0.5);
  const Picture later = Screenshot(w.id, "later.png");
  ASSERT_FALSE(demo->Done()) << demo->Wait().err;
  EXPECT_EQ(early.width, 800);
  EXPECT_EQ(early.height, 600);

  Key(w.id, "Escape");
  const auto pressed = Clock::now();
  EXPECT_LT(demo->SecondsAfter(pressed), 1.5) << "Escape ends the demo at once";
  EXPECT_EQ(demo->Wait().exitCode, 0) << demo->Wait().err;

  ASSERT_EQ(render.Wait().exitCode, 0) << render.Wait().err;
  // Taken a second after the window showed, well after the first (black) present: each shot is
  // one of the frames the scene draws for this seed, and the later one is a later frame.
  const int first = FirstEqualFrame(early, frames, 300);
  const int second = FirstEqualFrame(later, frames, 300);
  EXPECT_GT(first, 0) << "early.png is none of frames 1..300 drawn with --seed 12345";
  EXPECT_GT(second, first) << "later.png is not a later frame than early.png";
}

TEST_F(WindowTest, ClosingTheWindowEndsTheDemo) {
  ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
  auto demo = StartDemo({"--window"});
  const TopWindow w = WaitForWindow(kTitle, *demo);
  ASSERT_NE(w.id, 0u) << demo->Wait().err;
  Pause(0.3);
  AskToClose(w.id);
  const auto asked = Clock::now();
  EXPECT_LT(demo->SecondsAfter(asked), 1.5);
  EXPECT_EQ(demo->Wait().exitCode, 0) << demo->Wait().err;
}

// The X server going away under the running demo (killed, crashed) ends it within a second with
// the program's own line and, asked for, the statistics.
TEST_F(WindowTest, LosingTheXServerEndsTheDemoInItsOwnWords) {
  ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
  auto demo = StartDemo({"--window", "--stats"});
  const TopWindow w = WaitForWindow(kTitle, *demo);
  ASSERT_NE(w.id, 0u) << demo->Wait().err;
  Pause(0.5);
  XCloseDisplay(x_);
  x_ = nullptr;
  server_.reset();  // Xvfb ends
  const auto gone = Clock::now();
  EXPECT_LT(demo->SecondsAfter(gone), 1.0);
  const ProgramResult& r = demo->Wait();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("tindrova: lost the connection to the X server"), std::string::npos)
      << r.err;
  const Stats stats = ParseStats(r.err);
  EXPECT_TRUE(stats.found) << r.err;
  EXPECT_GT(stats.frames, 0) << r.err;
}

// ---------------------------------------------------------------------------------------------
// The start-up question

bool IsDemoSized(const TopWindow& w) { return w.width == 800 && w.height == 600; }

// Escape, or the window manager's close button (WM_DELETE_WINDOW), cancels the question: the
// program ends at once with 0 and no demo window is ever shown.
class CancelQuestion : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CancelQuestion, EndsTheProgramWithoutTheDemo) {
  const std::string how = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
  auto demo = StartDemo({});
  const TopWindow box =
      WaitForWindow(kTitle, *demo, [](const TopWindow& w) { return !IsDemoSized(w); });
  ASSERT_NE(box.id, 0u) << "no question box\n" << demo->Wait().err;
  Pause(0.3);
  EXPECT_EQ(Viewable(kTitle).size(), 1u) << "only the question is shown while it waits";

  if (how == "Escape")
    Key(box.id, "Escape");
  else
    AskToClose(box.id);
  const auto pressed = Clock::now();
  bool demoShown = false;
  while (!demo->Done() && Clock::now() - pressed < std::chrono::seconds(5)) {
    for (const TopWindow& w : Viewable(kTitle)) demoShown |= IsDemoSized(w);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LT(demo->SecondsAfter(pressed), 1.5) << how << " cancels at once";
  EXPECT_EQ(demo->Wait().exitCode, 0) << demo->Wait().err;
  EXPECT_FALSE(demoShown);
}

INSTANTIATE_TEST_SUITE_P(By, CancelQuestion, ::testing::Values("Escape", "CloseButton"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(WindowTest, NoOnTheStartUpQuestionRunsTheDemoInAWindow) {
  ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
  auto demo = StartDemo({});
  const TopWindow box =
      WaitForWindow(kTitle, *demo, [](const TopWindow& w) { return !IsDemoSized(w); });
  ASSERT_NE(box.id, 0u) << "no question box\n" << demo->Wait().err;
  Pause(0.3);
  // Yes, No and Cancel are equally wide buttons in one centred row, so "No" sits in the middle
  // column in either button order. Click up that column from the bottom until the box goes.
  bool answered = false;
  for (int y = box.height - 4; y > 0 && !answered; y -= 4) {
    server_->Tool("xdotool mousemove --window " + std::to_string(box.id) + " " +
                  std::to_string(box.width / 2) + " " + std::to_string(y) + " click 1");
    for (int i = 0; i < 10 && !answered; ++i) {
      bool stillThere = false;
      for (const TopWindow& w : TopWindows(x_)) stillThere |= w.id == box.id && w.viewable;
      answered = !stillThere;
      if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_TRUE(answered) << "the question did not take a click on No";

  const TopWindow w = WaitForWindow(kTitle, *demo, IsDemoSized);
  ASSERT_NE(w.id, 0u) << "no demo window after No\n" << demo->Wait().err;
  Pause(0.3);
  ASSERT_FALSE(demo->Done()) << demo->Wait().err;
  Key(w.id, "Escape");
  EXPECT_EQ(demo->Wait().exitCode, 0) << demo->Wait().err;
}

// ---------------------------------------------------------------------------------------------
// The question sits in the middle of the screen, not over the place the still-hidden main window
// will have: centred across, its middle between a third of the way down and half-way.

class QuestionPlace : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(QuestionPlace, IsTheMiddleOfTheScreen) {
  ASSERT_NO_FATAL_FAILURE(StartServer(GetParam()));
  const int screenW = DisplayWidth(x_, DefaultScreen(x_)),
            screenH = DisplayHeight(x_, DefaultScreen(x_));
  auto demo = StartDemo({});
  const TopWindow box =
      WaitForWindow(kTitle, *demo, [](const TopWindow& w) { return !IsDemoSized(w); });
  ASSERT_NE(box.id, 0u) << "no question box\n" << demo->Wait().err;
  Pause(0.3);
  int x = 0, y = 0;
  Window child = 0;
  ASSERT_TRUE(XTranslateCoordinates(x_, box.id, DefaultRootWindow(x_), 0, 0, &x, &y, &child));
  const TopWindow now = Current(box.id);
  Key(box.id, "Escape");
  EXPECT_EQ(demo->Wait().exitCode, 0) << demo->Wait().err;
  ASSERT_GT(now.width, 0);
  EXPECT_LE(std::abs(2 * x + now.width - screenW), 2)
      << "box at " << x << "," << y << ", " << now.width << "x" << now.height << " on " << screenW
      << "x" << screenH;
  EXPECT_GE(2 * y + now.height, 2 * (screenH / 3) - 2) << "box at " << x << "," << y;
  EXPECT_LE(2 * y + now.height, screenH + 2) << "box at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    On, QuestionPlace, ::testing::Values("1920x1080x24", "1024x768x24"), [](const auto& info) {
      return std::string(info.param).substr(0, std::string(info.param).find('x', 5));
    });

// ---------------------------------------------------------------------------------------------
// The window as the desktop knows it: its class (both halves of WM_CLASS) is the desktop entry's
// name, or what the user put in SDL_VIDEO_X11_WMCLASS, and its icon (_NET_WM_ICON) is the
// installed icons' square of the demo's frame at 64 pixels, opaque.

TEST_F(WindowTest, TheWindowCarriesTheDesktopEntrysClassAndTheDemosIcon) {
  ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
  // the icon's picture, from the offline renderer's frame
  const std::string frames = dir_ + "/icon-frame";
  fs::create_directories(frames);
  const ProgramResult r =
      RunProgram(TINDROVA_BINARY,
                 {"--render", std::to_string(kIconFrame), "--every", std::to_string(kIconFrame - 1),
                  "--out", ".", "--seed", std::to_string(kIconSeed)},
                 frames, {}, 120);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06lld.png", static_cast<long long>(kIconFrame));
  Picture frame;
  ASSERT_TRUE(LoadPicture(frames + name, &frame));
  std::vector<uint32_t> expected =
      BoxDownscale(frame.pixels.data(), frame.width, kIconLeft, kIconTop, kIconSize, 64);
  for (uint32_t& p : expected) p |= 0xFF000000u;

  const struct {
    const char* name;
    std::vector<std::string> env;
    std::string wmClass;
  } cases[] = {
      {"default", {}, TINDROVA_APP_ID},
      {"the user's", {"SDL_VIDEO_X11_WMCLASS=chosen.by.user"}, "chosen.by.user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto demo = StartDemo({"--window"}, TINDROVA_TUNE, c.env);
    const TopWindow w = WaitForWindow(kTitle, *demo, IsDemoSized);
    ASSERT_NE(w.id, 0u) << "no demo window\n" << demo->Wait().err;
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(x_, w.id, &hint));
    const std::string resName = hint.res_name ? hint.res_name : "",
                      resClass = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    EXPECT_EQ(resName, c.wmClass);
    EXPECT_EQ(resClass, c.wmClass);

    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<uint32_t> icon;
    unsigned long iconW = 0, iconH = 0;
    if (XGetWindowProperty(x_, w.id, XInternAtom(x_, "_NET_WM_ICON", False), 0, 1 << 20, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data) {
      // format 32 comes as longs: width, height, then ARGB pixels row by row
      const auto* words = reinterpret_cast<const unsigned long*>(data);
      if (format == 32 && count >= 2) {
        iconW = words[0];
        iconH = words[1];
        for (unsigned long i = 2; i < count; ++i) icon.push_back(static_cast<uint32_t>(words[i]));
      }
      XFree(data);
    }
    EXPECT_EQ(iconW, 64u);
    EXPECT_EQ(iconH, 64u);
    EXPECT_TRUE(icon == expected) << "the window's icon is not the demo's frame at 64 pixels";

    Key(w.id, "Escape");
    EXPECT_EQ(demo->Wait().exitCode, 0) << demo->Wait().err;
  }
}

// ---------------------------------------------------------------------------------------------
// The viewer's keys: Space or P holds the picture and the ticks and lets them go on, with no
// burst of catch-up ticks after; M mutes the music and brings it back.

class PauseKey : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PauseKey, HoldsThePictureAndGoesOnWithoutCatchingUp) {
  const std::string key = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
  const auto launched = Clock::now();
  auto demo = StartDemo({"--window", "--stats", "--seed", "31"});
  const TopWindow w = WaitForWindow(kTitle, *demo, IsDemoSized);
  ASSERT_NE(w.id, 0u) << demo->Wait().err;
  Pause(1.0);
  Key(w.id, key);
  const auto paused = Clock::now();
  Pause(0.3);  // a tick in flight lands
  const Picture held = Screenshot(w.id, "paused-1.png");
  Pause(2.0);
  const Picture later = Screenshot(w.id, "paused-2.png");
  Key(w.id, key);
  const auto resumed = Clock::now();
  Pause(1.0);
  const Picture after = Screenshot(w.id, "resumed.png");
  ASSERT_FALSE(demo->Done()) << demo->Wait().err;
  Key(w.id, "Escape");
  const auto ended = Clock::now();
  const ProgramResult& r = demo->Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;

  ASSERT_FALSE(held.pixels.empty());
  EXPECT_TRUE(held.pixels == later.pixels) << "the picture moved while paused";
  EXPECT_FALSE(later.pixels == after.pixels)
      << "the picture did not go on after the second " << key;
  const Stats stats = ParseStats(r.err);
  ASSERT_TRUE(stats.found) << r.err;
  // Ticks come 60 a second while the demo runs, never while it is paused: at most 60 a second
  // of the time from launch to Escape less the pause (and a little for the keys' way there).
  // Catching up after the pause would add about 60 a second of pause.
  const double running = std::chrono::duration<double>(ended - launched).count() -
                         std::chrono::duration<double>(resumed - paused).count();
  EXPECT_LE(stats.ticks, 60 * running + 12) << r.err;
  EXPECT_GE(stats.ticks, 60 * 1.5) << r.err;
}

INSTANTIATE_TEST_SUITE_P(By, PauseKey, ::testing::Values("space", "p"));

// Closed while paused: --stats leaves the pause out of the running time, so its tick rate is
// the 60 a second the demo ran at, not diluted by the seconds it stood still.
TEST_F(WindowTest, StatsLeaveAPauseUntilTheCloseOut) {
  ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
  auto demo = StartDemo({"--window", "--stats"});
  const TopWindow w = WaitForWindow(kTitle, *demo, IsDemoSized);
  ASSERT_NE(w.id, 0u) << demo->Wait().err;
  Pause(1.0);
  Key(w.id, "p");
  Pause(2.0);
  ASSERT_FALSE(demo->Done()) << demo->Wait().err;
  Key(w.id, "Escape");
  const ProgramResult& r = demo->Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const Stats stats = ParseStats(r.err);
  ASSERT_TRUE(stats.found) << r.err;
  ASSERT_GT(stats.seconds, 0) << r.err;
  EXPECT_GT(stats.ticks, 30) << r.err;
  EXPECT_NEAR(stats.ticks / stats.seconds, 60.0, 3.0) << r.err;
}

TEST_F(WindowTest, MMutesTheMusicAndBringsItBack) {
  PulseServer pulse(dir_);
  if (pulse.missing()) GTEST_SKIP() << pulse.error();
  ASSERT_TRUE(pulse.ready()) << pulse.error();
  ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
  auto demo =
      StartDemo({"--window"}, TINDROVA_TUNE, {"SDL_AUDIODRIVER=pulseaudio", pulse.ClientEnv()});
  const TopWindow w = WaitForWindow(kTitle, *demo, IsDemoSized);
  ASSERT_NE(w.id, 0u) << demo->Wait().err;
  // each state is waited for in the sink's recording (the sound already on its way plays out
  // first; a busy machine takes longer), then a second of it is taken
  auto settle = [&](bool loud) {
    for (const auto deadline = Clock::now() + std::chrono::seconds(10);
         Clock::now() < deadline && !demo->Done();) {
      const std::vector<int16_t> part = pulse.RecordFor(0.25);
      if (part.size() >= 4800 && (Loudest(part) > 1000) == loud && (loud || Loudest(part) == 0))
        return;
    }
  };
  pulse.StartRecording(60);
  settle(true);
  const std::vector<int16_t> first = pulse.RecordFor(1.0);
  Key(w.id, "m");
  settle(false);
  const std::vector<int16_t> muted = pulse.RecordFor(1.0);
  Key(w.id, "m");
  settle(true);
  const std::vector<int16_t> back = pulse.RecordFor(1.0);
  ASSERT_FALSE(demo->Done()) << demo->Wait().err;
  Key(w.id, "Escape");
  EXPECT_EQ(demo->Wait().exitCode, 0) << demo->Wait().err;
  // a second of 48 kHz stereo is 96,000 samples; the recorder takes a moment to start
  for (const auto* recorded : {&first, &muted, &back})
    EXPECT_GT(recorded->size(), 24000u) << "too little recorded";
  EXPECT_GT(Loudest(first), 1000) << "no music before M";
  EXPECT_EQ(Loudest(muted), 0) << "sound while muted";
  EXPECT_GT(Loudest(back), 1000) << "no music after the second M";
}

// ---------------------------------------------------------------------------------------------
// --display N: a monitor that is not there is one line and exit code 1; the first one runs the
// demo as usual.

TEST_F(WindowTest, DisplayPicksAMonitorThatIsThere) {
  ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
  {
    auto demo = StartDemo({"--window", "--display", "1"});
    const ProgramResult& r = demo->Wait();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "tindrova: cannot create the window: there is no display 1 (the desktop has 1, "
              "display 0)\n");
  }
  auto demo = StartDemo({"--window", "--display=0"});
  const TopWindow w = WaitForWindow(kTitle, *demo, IsDemoSized);
  ASSERT_NE(w.id, 0u) << demo->Wait().err;
  Key(w.id, "Escape");
  EXPECT_EQ(demo->Wait().exitCode, 0) << demo->Wait().err;
}

// Two monitors: weston nested in Xvfb with two outputs, each an X window of its own (moved side
// by side here), the demo on SDL's Wayland driver. Full-screen with --display N covers output N
// and leaves the other to weston's desktop.

// The share of `p`'s pixels that are exactly `colour`.
double Share(const Picture& p, uint32_t colour) {
  if (p.pixels.empty()) return 0;
  return static_cast<double>(std::count_if(p.pixels.begin(), p.pixels.end(),
                                           [&](uint32_t c) { return (c & 0xFFFFFF) == colour; })) /
         static_cast<double>(p.pixels.size());
}

TEST_F(WindowTest, FullScreenGoesToTheMonitorDisplayNames) {
  const std::string weston = FindOnPath("weston");
  if (weston.empty()) GTEST_SKIP() << "weston is not installed";
  ASSERT_NO_FATAL_FAILURE(StartServer("2100x800x24"));
  const std::string runtime = dir_ + "/xdg";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  fs::create_directories(dir_ + "/weston");
  BackgroundRun compositor(
      weston,
      {"--backend=x11-backend.so", "--use-pixman", "--output-count=2", "--width=1024",
       "--height=768", "--socket=tindrova-test", "--idle-time=0"},
      dir_ + "/weston",
      {"DISPLAY=" + server_->display(), "XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY="}, 120);
  Window outputs[2] = {0, 0};
  for (auto deadline = Clock::now() + std::chrono::seconds(20);
       (!outputs[0] || !outputs[1] || !fs::exists(runtime + "/tindrova-test")) &&
       Clock::now() < deadline;) {
    for (const TopWindow& w : TopWindows(x_))
      for (int n : {0, 1})
        if (w.viewable && w.name == "Weston Compositor - screen" + std::to_string(n))
          outputs[n] = w.id;
    if (compositor.Done()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(outputs[0] && outputs[1]) << "weston does not start: " << compositor.Wait().err;
  XMoveWindow(x_, outputs[1], 1050, 0);
  XSync(x_, False);

  for (int chosen : {1, 0}) {
    SCOPED_TRACE("--display " + std::to_string(chosen));
    // In the sanitizer build SDL's wayland libraries are unloaded before LeakSanitizer could name
    // what they keep, so no suppression can match it: the demo's own leaks are the X11 tests' to
    // find.
    const char* asan = std::getenv("ASAN_OPTIONS");
    auto demo = StartDemo(
        {"--fullscreen", "--display", std::to_string(chosen)}, TINDROVA_TUNE,
        {"SDL_VIDEODRIVER=wayland", "WAYLAND_DISPLAY=tindrova-test", "XDG_RUNTIME_DIR=" + runtime,
         "DISPLAY=", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"});
    // the demo's picture: the white valley sides and the black around the balls
    auto demoThere = [](const Picture& p) { return Share(p, 0xFFFFFF) > 0.2 && Share(p, 0) > 0.1; };
    // the black second, then frames: wait for them on the output asked for (a busy machine
    // takes longer), then look at both
    Picture shots[2];
    const std::string suffix = std::to_string(chosen) + ".png";
    for (const auto deadline = Clock::now() + std::chrono::seconds(60); !demo->Done();) {
      shots[chosen] = Screenshot(outputs[chosen], "output" + std::to_string(chosen) + "-" + suffix);
      if (demoThere(shots[chosen]) || Clock::now() > deadline) break;
      Pause(0.2);
    }
    ASSERT_FALSE(demo->Done()) << demo->Wait().err;
    shots[1 - chosen] =
        Screenshot(outputs[1 - chosen], "output" + std::to_string(1 - chosen) + "-" + suffix);
    for (const auto& pid : ChildrenNamed("tindrova")) kill(pid, SIGTERM);
    EXPECT_EQ(demo->Wait().exitCode, 0) << demo->Wait().err;
    for (int n : {0, 1}) {
      EXPECT_EQ(demoThere(shots[n]), n == chosen)
          << "output " << n << ": white " << Share(shots[n], 0xFFFFFF) << ", black "
          << Share(shots[n], 0);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Music that cannot be played: a box titled "tindrova" with the same words as the stderr line,
// before any demo window; its OK ends the run with 1.

TEST_F(WindowTest, UnplayableMusicShowsABoxAndExitsWithOne) {
  ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
  WriteWholeFile(dir_ + "/noise.bin", std::string(4096, '\x5A'));
  auto demo = StartDemo({"--window"}, dir_ + "/noise.bin");
  const TopWindow box = WaitForWindow("tindrova", *demo);
  ASSERT_NE(box.id, 0u) << "no box titled 'tindrova'\n" << demo->Wait().err;
  EXPECT_TRUE(Viewable(kTitle).empty()) << "no demo window behind the box";
  ASSERT_FALSE(demo->Done()) << "the box waits for an answer";
  Key(box.id, "Return");
  const ProgramResult& r = demo->Wait();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err.rfind("tindrova: tindrova.mp3: ", 0), 0u) << r.err;
}

// ---------------------------------------------------------------------------------------------
// A desktop that is not 32-bit (16 bits; 30, for which SDL names no pixel format; an 8-bit
// palette): a box says so, in a window and full-screen alike (full-screen cannot make an X
// server's depth 32-bit), and either key that dismisses it ends the run.

struct DepthCase {
  const char* name;
  const char* screen;  // Xvfb's -screen 0
  const char* option;
  const char* key;
  int bits;
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class NotThirtyTwoBitDesktop : public WindowTest,
                               public ::testing::WithParamInterface<DepthCase> {};

TEST_P(NotThirtyTwoBitDesktop, RefusesWithABoxAndExitsWithOne) {
  const DepthCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartServer(c.screen));
  auto demo = StartDemo({c.option});
  const std::string title = std::to_string(c.bits) + " bit color mode detected";
  const TopWindow box = WaitForWindow(title, *demo);
  ASSERT_NE(box.id, 0u) << "no box titled '" << title << "'\n" << demo->Wait().err;
  Pause(0.3);
  EXPECT_TRUE(Viewable(kTitle).empty()) << "no demo window behind the box";
  ASSERT_FALSE(demo->Done()) << "the box waits for an answer";

  Key(box.id, c.key);
  const auto pressed = Clock::now();
  EXPECT_LT(demo->SecondsAfter(pressed), 1.5);
  const ProgramResult& r = demo->Wait();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("tindrova: " + title + ": I only do 32 bit color.\n"), std::string::npos)
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, NotThirtyTwoBitDesktop,
    ::testing::Values(DepthCase{"SixteenBitReturn", "800x600x16", "--window", "Return", 16},
                      DepthCase{"SixteenBitEscape", "800x600x16", "--window", "Escape", 16},
                      DepthCase{"ThirtyBitWindow", "1024x768x30", "--window", "Return", 30},
                      DepthCase{"ThirtyBitFullScreen", "1024x768x30", "--fullscreen", "Return", 30},
                      DepthCase{"EightBitWindow", "1024x768x8", "--window", "Escape", 8},
                      DepthCase{"EightBitFullScreen", "1024x768x8", "--fullscreen", "Escape", 8},
                      DepthCase{"SixteenBitFullScreen", "800x600x16", "--fullscreen", "Return",
                                16}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// ---------------------------------------------------------------------------------------------
// Full-screen

// How a full-screen run is ended: Escape, or a signal, which closes it like the close button.
class FullScreen : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FullScreen, ShowsTheFramesOnTheWholeScreenAndEndsCleanly) {
  const std::string how = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartServer("800x600x24"));
  auto demo = StartDemo({"--fullscreen", "--seed", "777"});
  const TopWindow w = WaitForWindow(kTitle, *demo, IsDemoSized);
  ASSERT_NE(w.id, 0u) << demo->Wait().err;
  Pause(2.0);  // one black second after the mode switch, then frames
  const Picture shot = Screenshot(DefaultRootWindow(x_), "fullscreen.png");
  ASSERT_FALSE(demo->Done()) << demo->Wait().err;

  const auto asked = Clock::now();
  if (how == std::string("Escape")) {
    Key(w.id, "Escape");
  } else {
    const std::vector<pid_t> pids = ChildrenNamed("tindrova");
    ASSERT_EQ(pids.size(), 1u);
    kill(pids[0], how == std::string("SIGINT") ? SIGINT : SIGTERM);
  }
  EXPECT_LT(demo->SecondsAfter(asked), 1.5);
  EXPECT_EQ(demo->Wait().exitCode, 0) << demo->Wait().err;
  // the same frames drawn offline
  const std::string frames = dir_ + "/frames";
  fs::create_directory(frames);
  ProgramResult render = RunProgram(
      TINDROVA_BINARY, {"--render", "300", "--out", ".", "--seed", "777"}, frames, {}, 180);
  ASSERT_EQ(render.exitCode, 0) << render.err;
  EXPECT_GT(FirstEqualFrame(shot, frames, 300), 0)
      << "the screen shows none of frames 1..300 for --seed 777";
}

INSTANTIATE_TEST_SUITE_P(EndedBy, FullScreen, ::testing::Values("Escape", "SIGTERM", "SIGINT"));

// ---------------------------------------------------------------------------------------------
// Today's screens: a window that scales, full-screen at the desktop's own mode, Alt+Enter / F11

namespace {

// --scale 2 on a 4K screen: a 1600x1200 client area, every frame pixel an exact 2x2 block.
TEST_F(WindowTest, ScaleTwoShowsEveryPixelAsATwoByTwoBlock) {
  ASSERT_NO_FATAL_FAILURE(StartServer("3840x2160x24"));
  const std::string frames = RenderFrames("4242", 300);
  auto demo = StartDemo({"--window", "--scale", "2", "--seed", "4242"});
  const TopWindow w = WaitForWindow(kTitle, *demo);
  ASSERT_NE(w.id, 0u) << demo->Wait().err;
  EXPECT_EQ(w.width, 1600);
  EXPECT_EQ(w.height, 1200);
  Pause(1.0);
  const Picture shot = Screenshot(w.id, "scale2.png");
  ASSERT_FALSE(demo->Done()) << demo->Wait().err;
  Key(w.id, "Escape");
  EXPECT_EQ(demo->Wait().exitCode, 0) << demo->Wait().err;

  ASSERT_EQ(shot.width, 1600);
  ASSERT_EQ(shot.height, 1200);
  long mixed = 0;
  const Picture small = Shrink(shot, 0, 0, 2, 800, 600, &mixed);
  EXPECT_EQ(mixed, 0) << "2x2 blocks holding more than one colour";
  EXPECT_GT(FirstEqualFrame(small, frames, 300), 0)
      << "the shrunk screenshot is none of frames 1..300";
}

// The window is resizable and placed by the window manager; made 1000x600 it shows the
// 800x600 picture centred with black bars of 100 pixels either side.
TEST_F(WindowTest, AWiderWindowShowsThePictureCentredBetweenBlackBars) {
  ASSERT_NO_FATAL_FAILURE(StartServer("1920x1080x24"));
  const std::string frames = RenderFrames("31337", 300);
  auto demo = StartDemo({"--window", "--seed", "31337"});
  const TopWindow w = WaitForWindow(kTitle, *demo);
  ASSERT_NE(w.id, 0u) << demo->Wait().err;

  XSizeHints* hints = XAllocSizeHints();
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(x_, w.id, hints, &supplied));
  EXPECT_EQ(hints->flags & (USPosition | PPosition), 0) << "the window manager chooses the place";
  const bool fixedSize = (hints->flags & PMinSize) && (hints->flags & PMaxSize) &&
                         hints->min_width == hints->max_width &&
                         hints->min_height == hints->max_height;
  EXPECT_FALSE(fixedSize) << "the window can be resized";
  XFree(hints);

  server_->Tool("xdotool windowsize " + std::to_string(w.id) + " 1000 600");
  ASSERT_TRUE(WaitForSize(w.id, 1000, 600)) << "the window did not take the new size";
  Pause(1.0);
  const Picture shot = Screenshot(w.id, "wide.png");
  ASSERT_FALSE(demo->Done()) << demo->Wait().err;
  Key(w.id, "Escape");
  EXPECT_EQ(demo->Wait().exitCode, 0) << demo->Wait().err;

  ASSERT_EQ(shot.width, 1000);
  ASSERT_EQ(shot.height, 600);
  EXPECT_EQ(NonBlack(shot, 0, 0, 100, 600), 0) << "left bar";
  EXPECT_EQ(NonBlack(shot, 900, 0, 100, 600), 0) << "right bar";
  long mixed = 0;
  const Picture middle = Shrink(shot, 100, 0, 1, 800, 600, &mixed);
  EXPECT_GT(FirstEqualFrame(middle, frames, 300), 0)
      << "the middle 800x600 is none of frames 1..300";
}

// Full-screen on a screen with no 800x600 mode: one line says so, the window covers the screen
// with the picture scaled, and Escape ends it with 0. (The original platform's "the mode cannot
// be set -> exit 1" is replaced by this fallback on purpose.) On 1600x1200 the factor is exactly
// 2, so the screen shrunk by 2 is a rendered frame; on 1920x1080 it is 1.8, filtered, between
// black bars 240 pixels wide.
TEST_F(WindowTest,
       FullScreenWithoutAnEightHundredBySixHundredModeFillsTheScreenScaledAndEndsOnEscape) {
  ASSERT_NO_FATAL_FAILURE(StartServer("1600x1200x24"));
  const std::string frames = RenderFrames("2024", 600);
  auto demo = StartDemo({"--fullscreen", "--seed", "2024"});
  const TopWindow w = WaitForWindow(
      kTitle, *demo, [](const TopWindow& t) { return t.width == 1600 && t.height == 1200; });
  ASSERT_NE(w.id, 0u) << "no window covering the 1600x1200 screen\n" << demo->Wait().err;
  const Picture shot =
      ScreenshotOfPicture(DefaultRootWindow(x_), "fallback.png");  // after the black second
  ASSERT_FALSE(demo->Done()) << demo->Wait().err;
  Key(w.id, "Escape");
  const auto pressed = Clock::now();
  EXPECT_LT(demo->SecondsAfter(pressed), 1.5);
  const ProgramResult& r = demo->Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(
      r.err.find(
          "tindrova: the display has no 800x600, 32-bit, 60 Hz mode; full-screen at the desktop's "
          "1600x1200 with the picture scaled\n"),
      std::string::npos)
      << r.err;

  long mixed = 0;
  const Picture small = Shrink(shot, 0, 0, 2, 800, 600, &mixed);
  EXPECT_EQ(mixed, 0) << "2x2 blocks holding more than one colour";
  EXPECT_GT(FirstEqualFrame(small, frames, 600), 0)
      << "the screen shrunk by 2 is none of frames 1..600";
}

TEST_F(WindowTest, FullScreenOnAWideScreenLeavesBlackBarsBesideTheScaledPicture) {
  ASSERT_NO_FATAL_FAILURE(StartServer("1920x1080x24"));
  auto demo = StartDemo({"--fullscreen", "--seed", "2024"});
  const TopWindow w = WaitForWindow(
      kTitle, *demo, [](const TopWindow& t) { return t.width == 1920 && t.height == 1080; });
  ASSERT_NE(w.id, 0u) << "no window covering the 1920x1080 screen\n" << demo->Wait().err;
  const Picture shot = ScreenshotOfPicture(DefaultRootWindow(x_), "wide-fallback.png");
  Key(w.id, "Escape");
  EXPECT_EQ(demo->Wait().exitCode, 0) << demo->Wait().err;
  ASSERT_EQ(shot.width, 1920);
  ASSERT_EQ(shot.height, 1080);
  EXPECT_EQ(NonBlack(shot, 0, 0, 240, 1080), 0) << "left bar";
  EXPECT_EQ(NonBlack(shot, 1680, 0, 240, 1080), 0) << "right bar";
  // the field's floor band (frame rows 549..599) spans the whole picture: rows 989..1079 x 1.8
  EXPECT_EQ(NonBlack(shot, 240, 1000, 1440, 70), 1440L * 70) << "the scaled floor of the field";
}

// Alt+Enter (or F11) from the window gives a picture over the whole screen, and again gives the
// window back; the frames go on through both switches with every tick drawn (--stats).
class SwitchKey : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SwitchKey, SwitchesToFullScreenAndBackWithoutBreakingTheFrames) {
  ASSERT_NO_FATAL_FAILURE(StartServer("1920x1080x24"));
  auto demo = StartDemo({"--window", "--stats", "--seed", "99"});
  const TopWindow w = WaitForWindow(kTitle, *demo);
  ASSERT_NE(w.id, 0u) << demo->Wait().err;
  ASSERT_EQ(w.width, 800);
  Pause(0.5);
  Key(w.id, GetParam());
  ASSERT_TRUE(WaitForSize(w.id, 1920, 1080)) << "no full-screen after " << GetParam();
  Pause(0.5);
  const Picture full = Screenshot(DefaultRootWindow(x_), "switched.png");
  Key(w.id, GetParam());
  EXPECT_TRUE(WaitForSize(w.id, 800, 600)) << "the window did not come back";
  Pause(0.5);
  const Picture back = Screenshot(w.id, "back.png");
  ASSERT_FALSE(demo->Done()) << demo->Wait().err;
  Key(w.id, "Escape");
  const ProgramResult& r = demo->Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;

  ASSERT_EQ(full.width, 1920);
  EXPECT_EQ(NonBlack(full, 0, 0, 240, 1080), 0) << "left bar";
  EXPECT_EQ(NonBlack(full, 240, 1000, 1440, 70), 1440L * 70) << "the scaled floor of the field";
  ASSERT_EQ(back.width, 800);
  EXPECT_EQ(NonBlack(back, 0, 560, 800, 40), 800L * 40) << "the floor of the field, unscaled";
  const Stats stats = ParseStats(r.err);
  ASSERT_TRUE(stats.found) << r.err;
  EXPECT_NEAR(stats.ticks, stats.frames, 1) << "every tick draws one frame\n" << r.err;
  // about 3.5 s of ticking; a demo that stalled while switching would fall well short
  EXPECT_GT(stats.ticks / stats.seconds, 30.0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Keys, SwitchKey, ::testing::Values("alt+Return", "F11"),
                         [](const auto& info) {
                           return std::string(info.param[0] == 'a' ? "AltEnter" : "F11");
                         });

// --integer-scale: the picture at the largest whole factor that fits, black around it, in a
// window made larger and full-screen (where the largest fit would scale by 1.17 and 1.08).
struct IntegerScaleCase {
  const char* name;
  const char* screen;
  bool fullScreen;
  int width, height;  // the window's size: the screen full-screen, a new size in a window
  int x, y, factor;   // where the picture must be and how large
};

std::ostream& operator<<(std::ostream& out, const IntegerScaleCase& c) { return out << c.name; }

class IntegerScale : public WindowTest, public ::testing::WithParamInterface<IntegerScaleCase> {};

TEST_P(IntegerScale, ShowsThePictureAtTheLargestWholeFactorWithBlackAroundIt) {
  const IntegerScaleCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartServer(c.screen));
  const std::string frames = RenderFrames("5150", 600);
  auto demo =
      StartDemo({c.fullScreen ? "--fullscreen" : "--window", "--integer-scale", "--seed", "5150"});
  const TopWindow w = WaitForWindow(kTitle, *demo, [&](const TopWindow& t) {
    return !c.fullScreen || (t.width == c.width && t.height == c.height);
  });
  ASSERT_NE(w.id, 0u) << demo->Wait().err;
  Picture shot;
  if (c.fullScreen) {
    shot = ScreenshotOfPicture(DefaultRootWindow(x_), "integer-full.png");
  } else {
    server_->Tool("xdotool windowsize " + std::to_string(w.id) + " " + std::to_string(c.width) +
                  " " + std::to_string(c.height));
    ASSERT_TRUE(WaitForSize(w.id, c.width, c.height)) << "the window did not take the new size";
    Pause(1.0);
    shot = Screenshot(w.id, "integer-window.png");
  }
  ASSERT_FALSE(demo->Done()) << demo->Wait().err;
  Key(w.id, "Escape");
  EXPECT_EQ(demo->Wait().exitCode, 0) << demo->Wait().err;

  ASSERT_EQ(shot.width, c.width);
  ASSERT_EQ(shot.height, c.height);
  const int pw = 800 * c.factor, ph = 600 * c.factor;
  EXPECT_EQ(NonBlack(shot, 0, 0, c.width, c.y), 0) << "bar above";
  EXPECT_EQ(NonBlack(shot, 0, c.y + ph, c.width, c.height - c.y - ph), 0) << "bar below";
  EXPECT_EQ(NonBlack(shot, 0, c.y, c.x, ph), 0) << "bar left";
  EXPECT_EQ(NonBlack(shot, c.x + pw, c.y, c.width - c.x - pw, ph), 0) << "bar right";
  long mixed = 0;
  const Picture small = Shrink(shot, c.x, c.y, c.factor, 800, 600, &mixed);
  EXPECT_EQ(mixed, 0) << c.factor << "x" << c.factor << " blocks holding more than one colour";
  EXPECT_GT(FirstEqualFrame(small, frames, 600), 0) << "the picture is none of frames 1..600";
}

INSTANTIATE_TEST_SUITE_P(
    Where, IntegerScale,
    ::testing::Values(IntegerScaleCase{"FullScreen", "2000x1300x24", true, 2000, 1300, 200, 50, 2},
                      IntegerScaleCase{"Window", "1920x1080x24", false, 1000, 700, 100, 50, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// An SDL_RENDER_DRIVER that names no renderer, or nothing, is said in one line and otherwise
// ignored: on a server without a GPU the demo keeps to the window's own image and loads no
// OpenGL (which would be Mesa's CPU rasteriser, several times the CPU).
class UnknownRenderDriver : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnknownRenderDriver, IsSaidOnceAndTheUsualChoiceIsMade) {
  ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
  fs::copy_file(TINDROVA_TUNE, dir_ + "/tindrova.mp3", fs::copy_options::overwrite_existing);
  // through env(1): an empty value must reach the program as set-but-empty
  BackgroundRun demo(
      "/usr/bin/env", {std::string("SDL_RENDER_DRIVER=") + GetParam(), TINDROVA_BINARY, "--window"},
      dir_,
      {"DISPLAY=" + server_->display(), "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=",
       "WAYLAND_DISPLAY=", "LSAN_OPTIONS=suppressions=" + dir_ + "/lsan.supp:print_suppressions=0"},
      60);
  const TopWindow w = WaitForWindow(kTitle, demo);
  ASSERT_NE(w.id, 0u) << demo.Wait().err;
  Pause(0.5);
  const std::vector<pid_t> pids = ChildrenNamed("tindrova");
  ASSERT_EQ(pids.size(), 1u);
  const std::string maps = ReadWholeFile("/proc/" + std::to_string(pids[0]) + "/maps");
  EXPECT_EQ(maps.find("libGL"), std::string::npos) << "OpenGL was loaded";
  Key(w.id, "Escape");
  const ProgramResult& r = demo.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> own;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("tindrova:", 0) == 0) own.push_back(line);
  ASSERT_EQ(own.size(), 1u) << r.err;
  EXPECT_NE(own[0].find("SDL_RENDER_DRIVER=\"" + std::string(GetParam()) + "\""), std::string::npos)
      << own[0];
}

INSTANTIATE_TEST_SUITE_P(Values, UnknownRenderDriver, ::testing::Values("nosuchrenderer", ""),
                         [](const auto& info) {
                           return std::string(*info.param ? "Unknown" : "Empty");
                         });

// When the display cannot be opened the line says why: the X server DISPLAY names is not there,
// or the process may not open enough files to reach it (ulimit -n).
struct DisplayFailureCase {
  const char* name;
  bool serverRuns;      // DISPLAY names this test's server; else a number no server has
  bool fewDescriptors;  // run under ulimit -n 4..7
  const char* because;  // what the line must say
};

std::ostream& operator<<(std::ostream& out, const DisplayFailureCase& c) { return out << c.name; }

class DisplayFailure : public WindowTest,
                       public ::testing::WithParamInterface<DisplayFailureCase> {};

TEST_P(DisplayFailure, SaysWhyTheDisplayCannotBeOpened) {
  const DisplayFailureCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
  fs::copy_file(std::string(TEST_DATA_DIR) + "/short.mp3", dir_ + "/tindrova.mp3");
  const std::string display =
      c.serverRuns ? server_->display() : ":" + std::to_string(4000 + getpid() % 1000);
  const std::vector<std::string> env{
      "DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY=",
      "LSAN_OPTIONS=suppressions=" + dir_ + "/lsan.supp:print_suppressions=0"};
  // How many descriptors the display needs depends on the libraries; some limit in 4..7 stops
  // it, and every limit that does must be named.
  const std::vector<int> limits =
      c.fewDescriptors ? std::vector<int>{4, 5, 6, 7} : std::vector<int>{0};
  int failures = 0;
  for (int limit : limits) {
    const std::string command =
        (limit ? "ulimit -n " + std::to_string(limit) + "; " : std::string()) +
        "exec '" TINDROVA_BINARY "' --window";
    const ProgramResult r = RunProgram("/bin/sh", {"-c", command}, dir_, env, 20);
    if (r.err.find("tindrova: cannot open the display: ") == std::string::npos) continue;
    ++failures;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(c.because), std::string::npos) << "ulimit -n " << limit << ": " << r.err;
    EXPECT_EQ(r.err.find("is DISPLAY"), std::string::npos) << "DISPLAY is set: " << r.err;
  }
  EXPECT_GT(failures, 0) << "no run failed to open the display";
}

INSTANTIATE_TEST_SUITE_P(
    Causes, DisplayFailure,
    ::testing::Values(DisplayFailureCase{"NoServerThere", false, false, "Connection refused"},
                      DisplayFailureCase{"TooFewFiles", true, true, "Too many open files"}),
    [](const auto& info) { return std::string(info.param.name); });

// A storm of switch keys with no window manager, where each switch waits on the window system:
// the presses queued meanwhile are taken together (an even number cancels out), the frames go
// on, and a stop signal right after the storm still ends the demo within a second.
TEST_F(WindowTest, AStormOfSwitchKeysCollapsesAndAStopSignalStillEndsTheDemoAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartServer("1920x1080x24"));
  auto demo = StartDemo({"--window", "--stats"});
  const TopWindow w = WaitForWindow(kTitle, *demo);
  ASSERT_NE(w.id, 0u) << demo->Wait().err;
  Pause(0.5);
  std::string presses;
  for (int i = 0; i < 50; ++i) presses += " F11";
  int status = 0;
  // through the server's input path (XTEST), as a keyboard would
  server_->Tool("xdotool windowfocus --sync " + std::to_string(w.id) + " key --delay 10" + presses,
                &status);
  ASSERT_EQ(status, 0) << "xdotool key";
  const std::vector<pid_t> pids = ChildrenNamed("tindrova");
  ASSERT_EQ(pids.size(), 1u);
  kill(pids[0], SIGTERM);
  const auto asked = Clock::now();
  EXPECT_LT(demo->SecondsAfter(asked), 1.0);
  const ProgramResult& r = demo->Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const Stats stats = ParseStats(r.err);
  ASSERT_TRUE(stats.found) << r.err;
  EXPECT_NEAR(stats.ticks, stats.frames, 1) << "every tick draws one frame\n" << r.err;
  // each switch the window system makes still holds the frames up briefly; one per press (as
  // before) held them to a handful a second
  EXPECT_GT(stats.ticks / stats.seconds, 20.0) << "the frames stalled while switching\n" << r.err;
}

// An even number of presses, however they are taken together, leaves the window as it was.
TEST_F(WindowTest, AnEvenNumberOfSwitchKeysLeavesTheWindowAsItWas) {
  ASSERT_NO_FATAL_FAILURE(StartServer("1920x1080x24"));
  auto demo = StartDemo({"--window"});
  const TopWindow w = WaitForWindow(kTitle, *demo);
  ASSERT_NE(w.id, 0u) << demo->Wait().err;
  Pause(0.5);
  int status = 0;
  server_->Tool(
      "xdotool windowfocus --sync " + std::to_string(w.id) + " key --delay 10 F11 F11 F11 F11",
      &status);
  ASSERT_EQ(status, 0) << "xdotool key";
  Pause(1.0);
  const TopWindow now = Current(w.id);
  EXPECT_EQ(now.width, 800);
  EXPECT_EQ(now.height, 600);
  Key(w.id, "Escape");
  EXPECT_EQ(demo->Wait().exitCode, 0) << demo->Wait().err;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Return answers the question with Yes: the demo runs full-screen (the cursor is hidden over it).

// True when the pointer's cursor, where it is now, draws nothing.
bool CursorHidden(Display* x) {
  XFixesCursorImage* image = XFixesGetCursorImage(x);
  if (!image) return false;
  bool hidden = true;
  for (int i = 0; i < image->width * image->height; ++i) hidden &= (image->pixels[i] >> 24) == 0;
  XFree(image);
  return hidden;
}

TEST_F(WindowTest, ReturnOnTheStartUpQuestionRunsTheDemoFullScreen) {
  ASSERT_NO_FATAL_FAILURE(StartServer("800x600x24"));
  int event = 0, error = 0;
  ASSERT_TRUE(XFixesQueryExtension(x_, &event, &error)) << "the X server has no XFIXES";
  auto demo = StartDemo({});
  const TopWindow box =
      WaitForWindow(kTitle, *demo, [](const TopWindow& w) { return !IsDemoSized(w); });
  ASSERT_NE(box.id, 0u) << "no question box\n" << demo->Wait().err;
  Pause(0.3);
  server_->Tool("xdotool mousemove 400 300");
  EXPECT_FALSE(CursorHidden(x_)) << "the cursor shows while the question waits";

  Key(box.id, "Return");
  const TopWindow w = WaitForWindow(kTitle, *demo, IsDemoSized);
  ASSERT_NE(w.id, 0u) << "no demo after Return\n" << demo->Wait().err;
  Pause(1.5);  // the black second, then frames
  ASSERT_FALSE(demo->Done()) << demo->Wait().err;
  server_->Tool("xdotool mousemove --window " + std::to_string(w.id) + " 400 300");
  Pause(0.1);
  EXPECT_TRUE(CursorHidden(x_)) << "full-screen hides the cursor";
  Key(w.id, "Escape");
  EXPECT_EQ(demo->Wait().exitCode, 0) << demo->Wait().err;
}

// ---------------------------------------------------------------------------------------------
// The question reads the same in every locale: the text handed to the box layer is UTF-8
// "Fullskärm?" (TINDROVA_TRACE_BOXES prints it), and the box on screen is the same picture in
// the C, POSIX and a Latin-1 locale as in a UTF-8 one.

TEST_F(WindowTest, TheQuestionReadsTheSameInEveryLocale) {
  ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
  // a Latin-1 locale of our own, from the system's locale sources
  const std::string locales = dir_ + "/locales";
  fs::create_directory(locales);
  int status = 0;
  server_->Tool("localedef -i sv_SE -f ISO-8859-1 " + locales + "/sv_SE.ISO-8859-1", &status);
  if (status != 0 || !fs::exists(locales + "/sv_SE.ISO-8859-1"))
    GTEST_SKIP() << "localedef cannot make sv_SE.ISO-8859-1 (package locales)";

  struct Case {
    const char* name;
    std::vector<std::string> env;
  };
  const std::vector<Case> cases{
      {"C.UTF-8", {"LC_ALL=C.UTF-8", "LANG=", "LC_CTYPE="}},
      {"C", {"LC_ALL=C", "LANG=", "LC_CTYPE="}},
      {"POSIX", {"LC_ALL=", "LANG=POSIX", "LC_CTYPE="}},
      {"unset", {"LC_ALL=", "LANG=", "LC_CTYPE="}},
      {"sv_SE.ISO-8859-1", {"LC_ALL=", "LANG=sv_SE.ISO-8859-1", "LC_CTYPE=", "LOCPATH=" + locales}},
  };
  Picture reference;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = c.env;
    env.push_back("TINDROVA_TRACE_BOXES=1");
    auto demo = StartDemo({}, TINDROVA_TUNE, env);
    const TopWindow box =
        WaitForWindow(kTitle, *demo, [](const TopWindow& w) { return !IsDemoSized(w); });
    ASSERT_NE(box.id, 0u) << "no question box\n" << demo->Wait().err;
    Pause(0.5);
    const Picture shot = Screenshot(box.id, std::string("question-") + c.name + ".png");
    Key(box.id, "Escape");
    const ProgramResult& r = demo->Wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("tindrova: box \"Tindrova av Quop\": Fullsk\xC3\xA4rm?\n"),
              std::string::npos)
        << r.err;
    ASSERT_GT(shot.width, 0);
    if (reference.pixels.empty()) {
      reference = shot;
    } else {
      EXPECT_EQ(shot.width, reference.width);
      EXPECT_EQ(shot.height, reference.height);
      EXPECT_TRUE(shot.pixels == reference.pixels) << "the box differs from the one in C.UTF-8";
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A termination signal ends the program within a second in every state. A box goes as by its
// Escape button (the question with 0, the error boxes with 1) and leaves no window behind; the
// black second after the mode switch is cut short; a running demo closes as by its close button.

enum class State { Question, DepthBox, MusicBox, BlackSecond, Running };

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build runs several times slower and looks for leaks on its way out; the plain
// build holds the program to the second.
constexpr double kWithinASecond = 2.0;
#else
constexpr double kWithinASecond = 1.0;
#endif

struct StateCase {
  State state;
  const char* name;
  const char* screen;  // Xvfb's screen
  std::vector<std::string> args;
  bool noiseMusic;    // a file that is no music at all
  const char* title;  // the window to wait for
  int exitCode;
};

const StateCase kStates[] = {
    {State::Question, "Question", "1024x768x24", {"--stats"}, false, kTitle, 0},
    {State::DepthBox,
     "DepthBox",
     "800x600x16",
     {"--window"},
     false,
     "16 bit color mode detected",
     1},
    {State::MusicBox, "MusicBox", "1024x768x24", {"--window"}, true, "tindrova", 1},
    {State::BlackSecond,
     "BlackSecond",
     "800x600x24",
     {"--fullscreen", "--stats"},
     false,
     kTitle,
     0},
    {State::Running, "Running", "1024x768x24", {"--window", "--stats"}, false, kTitle, 0},
};

const char* SignalName(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
  }
  return "other";
}

class SignalInState : public WindowTest,
                      public ::testing::WithParamInterface<std::tuple<int, int>> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A signal ignored here would stay ignored in the program, which then rightly keeps it so.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigaction(sig, &dfl, &saved_[sig]);
    }
  }
  void TearDown() override {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(sig, &saved_[sig], nullptr);
    WindowTest::TearDown();
  }
  struct sigaction saved_[65]{};
};

TEST_P(SignalInState, EndsTheProgramWithinASecond) {
  const StateCase& c = kStates[std::get<0>(GetParam())];
  const int sig = std::get<1>(GetParam());
  ASSERT_NO_FATAL_FAILURE(StartServer(c.screen));
  if (c.noiseMusic) WriteWholeFile(dir_ + "/noise.bin", std::string(4096, '\x5A'));
  auto demo = c.noiseMusic ? StartDemo(c.args, dir_ + "/noise.bin") : StartDemo(c.args);
  const bool box =
      c.state == State::Question || c.state == State::DepthBox || c.state == State::MusicBox;
  const TopWindow w = WaitForWindow(c.title, *demo, [&](const TopWindow& t) {
    return c.state == State::Question ? !IsDemoSized(t) : true;
  });
  const auto appeared = Clock::now();
  ASSERT_NE(w.id, 0u) << "no window titled " << c.title << "\n" << demo->Wait().err;
  if (box) Pause(0.3);                        // the box waits
  if (c.state == State::Running) Pause(1.5);  // frames are being drawn
  ASSERT_FALSE(demo->Done()) << demo->Wait().err;
  const std::vector<pid_t> pids = ChildrenNamed("tindrova");
  ASSERT_EQ(pids.size(), 1u);

  const auto signalled = Clock::now();
  kill(pids[0], sig);
  const double afterSignal = demo->SecondsAfter(signalled);
  const ProgramResult& r = demo->Wait();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_LT(afterSignal, kWithinASecond) << r.err;

  // Nothing of ours stays on screen: the box's own process is gone with us.
  bool left = true;
  for (int i = 0; i < 50 && left; ++i) {
    left = !Viewable(c.title).empty() || !Viewable(kTitle).empty();
    if (left) Pause(0.01);
  }
  EXPECT_FALSE(left) << "a window is still on screen after the program ended";

  const long frames = ParseStats(r.err).frames;  // -1 without a stats line
  if (c.state == State::BlackSecond) {
    const double sinceWindow =
        std::chrono::duration<double>(signalled - appeared).count() + afterSignal;
    EXPECT_LT(sinceWindow, kWithinASecond) << "the black second was not cut short";
    EXPECT_LE(frames, 2) << r.err;
  }
  if (c.state == State::Running) {
    EXPECT_GT(frames, 30) << r.err;
  }
  if (c.state == State::Question) {
    EXPECT_EQ(frames, -1) << "no demo after the question\n" << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SignalInState,
                         ::testing::Combine(::testing::Range(0,
                                                             static_cast<int>(std::size(kStates))),
                                            ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT)),
                         [](const auto& info) {
                           return std::string(kStates[std::get<0>(info.param)].name) + "_" +
                                  SignalName(std::get<1>(info.param));
                         });

// After SIGKILL nothing can be cleaned up, but the question's box still goes with the program.
TEST_F(WindowTest, TheQuestionGoesWithTheProgramEvenAfterSigkill) {
  ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
  auto demo = StartDemo({});
  const TopWindow box =
      WaitForWindow(kTitle, *demo, [](const TopWindow& w) { return !IsDemoSized(w); });
  ASSERT_NE(box.id, 0u) << "no question box\n" << demo->Wait().err;
  Pause(0.3);
  const std::vector<pid_t> pids = ChildrenNamed("tindrova");
  ASSERT_EQ(pids.size(), 1u);
  kill(pids[0], SIGKILL);
  demo->Wait();
  const auto killed = Clock::now();
  while (!Viewable(kTitle).empty() && Clock::now() - killed < std::chrono::seconds(3)) Pause(0.01);
  EXPECT_TRUE(Viewable(kTitle).empty()) << "the question is still on screen";
}

// ---------------------------------------------------------------------------------------------
// Standard descriptors the program is started without (2>&-, or all three closed), or stderr a
// pipe nobody reads: with no sound device it has diagnostics to write at once, and it still
// plays its two seconds of music and ends by itself.

struct StreamsCase {
  const char* name;
  std::vector<int> closed;  // descriptors the program starts without
  bool stderrPipe;          // stderr is a pipe whose reading end is already closed
};

std::ostream& operator<<(std::ostream& out, const StreamsCase& c) { return out << c.name; }

class Streams : public WindowTest, public ::testing::WithParamInterface<StreamsCase> {};

TEST_P(Streams, TheDemoStillEndsWithItsMusic) {
  const StreamsCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
  fs::copy_file(std::string(TEST_DATA_DIR) + "/short.mp3", dir_ + "/tindrova.mp3");  // 2.000 s

  ChildLaunch launch;
  launch.argv = {TINDROVA_BINARY, "--window", "--stats"};
  launch.env =
      EnvironmentWith({"DISPLAY=" + server_->display(),
                       "SDL_AUDIODRIVER=nosuchdriver",  // no sound device: a line says so
                       "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY=",
                       "LSAN_OPTIONS=suppressions=" + dir_ + "/lsan.supp:print_suppressions=0"});
  launch.dir = dir_;
  ChildStream* streams[3] = {&launch.in, &launch.out, &launch.err};
  for (int fd = 0; fd < 3; ++fd)
    *streams[fd] = std::find(c.closed.begin(), c.closed.end(), fd) != c.closed.end()
                       ? ChildStream::Shut()
                       : ChildStream::Null(fd > 0);
  int pipeEnds[2] = {-1, -1};
  if (c.stderrPipe) {
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);  // dup2 gives the program its own copy
    close(pipeEnds[0]);                        // nobody will ever read it
    launch.err = ChildStream::Dup(pipeEnds[1]);
  }
  const std::optional<ChildEnd> end = RunChild(launch, 10);
  if (c.stderrPipe) close(pipeEnds[1]);
  ASSERT_TRUE(end) << "cannot start " << TINDROVA_BINARY;
  ASSERT_FALSE(end->timedOut) << "still running after 10 s";
  ASSERT_TRUE(WIFEXITED(end->status))
      << "ended by signal " << (WIFSIGNALED(end->status) ? WTERMSIG(end->status) : 0);
  EXPECT_EQ(WEXITSTATUS(end->status), 0);
  EXPECT_GE(end->seconds, 1.8) << "two seconds of music";
  EXPECT_LE(end->seconds, 4.0);
}

INSTANTIATE_TEST_SUITE_P(Started, Streams,
                         ::testing::Values(StreamsCase{"WithoutStderr", {2}, false},
                                           StreamsCase{
                                               "WithoutAnyStandardDescriptor", {0, 1, 2}, false},
                                           StreamsCase{"WithStderrAPipeNobodyReads", {}, true}),
                         [](const auto& info) { return std::string(info.param.name); });
