// Tests of the offline renderer through the real program: which frames it writes and what they
// are named, what frame 1 and a later frame show, that its frames are the scene's own, its
// command-line errors, a full disk, stop signals, a closed pipe, a non-blocking pipe, a terminal
// on standard output, two runs into one folder and a tune that is no regular file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "music_fixtures.h"
#include "pipe_program.h"
#include "pngread.h"
#include "core/raster.h"
#include "run_program.h"
#include "core/scene.h"
#include "program/render.h"

namespace fs = std::filesystem;

namespace {
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr double kLimit = 60;  // seconds a short run of the program gets, however busy the machine

struct Frame {
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Frame Load(const std::string& path) {
  Frame f;
  std::string error;
  EXPECT_TRUE(ReadPng(path, &f.pixels, &f.width, &f.height, &error)) << error;
  return f;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What a render of `total` frames may say on stderr, by the progress line's rule: nothing in a
// run that takes under two seconds (its wall time here bounds the time it spent drawing), and in
// a longer one nothing or only the line "\rtindrova: frame K of TOTAL" rewritten in place, closed
// with its final count and a newline.
void ExpectOnlyProgress(const ProgramResult& r, int64_t total) {
  if (r.seconds < 2.0) {
    EXPECT_EQ(r.err, "") << "a run of " << r.seconds << " s prints nothing";
    return;
  }
  if (r.err.empty()) return;
  const std::string prefix = "\rtindrova: frame ",
                    last = prefix + std::to_string(total) + " of " + std::to_string(total) + "\n";
  ASSERT_GE(r.err.size(), last.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
  std::stringstream lines(r.err.substr(0, r.err.size() - last.size()));
  std::string shown;
  for (std::getline(lines, shown, '\r'); std::getline(lines, shown, '\r');) {
    long long k = 0, of = 0;
    char rest = 0;
    EXPECT_EQ(std::sscanf(shown.c_str(), "tindrova: frame %lld of %lld%c", &k, &of, &rest), 2)
        << r.err;
    EXPECT_EQ(of, total) << r.err;
    EXPECT_TRUE(k >= 1 && k <= total) << r.err;
  }
}

class OfflineRender : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir("render"); }
  void TearDown() override {
    EndScene();
    fs::remove_all(dir_);
  }
  ProgramResult Run(const std::vector<std::string>& args) {
    return RunProgram(TINDROVA_BINARY, args, dir_);
  }
  std::string dir_;
};

TEST_F(OfflineRender, WritesExactlyTheFramesAskedFor) {
  ProgramResult r = Run({"--render", "12", "--out", "frames/sub", "--every", "5", "--seed", "7"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(FilesIn(dir_ + "/frames/sub"),
            (std::vector<std::string>{"frame-000001.png", "frame-000006.png", "frame-000011.png"}));
  r = Run({"--render", "3", "--out", "all", "--seed", "7"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(FilesIn(dir_ + "/all"),
            (std::vector<std::string>{"frame-000001.png", "frame-000002.png", "frame-000003.png"}));
  EXPECT_TRUE(r.out.empty());
  ExpectOnlyProgress(r, 3);
}

TEST_F(OfflineRender, FrameOneShowsFieldAndBallsAndTheTextAppearsInItsCell) {
  ProgramResult r = Run({"--render", "35", "--out", ".", "--seed", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Frame one = Load(dir_ + "/frame-000001.png");
  ASSERT_EQ(one.width, 800);
  ASSERT_EQ(one.height, 600);
  EXPECT_EQ(one.at(0, 149), kWhite);
  EXPECT_EQ(one.at(1, 149), 0u);
  EXPECT_EQ(one.at(400, 547), 0u);
  for (int y = 549; y < 600; ++y) ASSERT_EQ(one.at(400, y), kWhite);
  // the eight balls in their starting row: centre, the four ends of the axes and the outline's
  // diagonal step are yellow, the rows just above and below them black
  const int radius = kBallRadius;
  const int diagX = static_cast<int>(std::lround(radius * 0.70710678118654752));
  const int diagY = static_cast<int>(std::lround(std::sqrt(radius * radius - diagX * diagX)));
  for (int k = 0; k < kBallCount; ++k) {
    const int cx = 400 + kBallSpacing * k;
    for (auto [dx, dy] :
         {std::pair{0, 0}, {radius, 0}, {-radius, 0}, {0, radius}, {0, -radius}, {diagX, diagY}})
      EXPECT_EQ(one.at(cx + dx, 100 + dy), 0xFFFF00u)
          << "ball " << k << " at +" << dx << ",+" << dy;
    EXPECT_EQ(one.at(cx, 100 - radius - 1), 0u);
    EXPECT_EQ(one.at(cx, 100 + radius + 1), 0u);
  }
  // the message starts after 37 spaces: at frame 35 (q = 7, m = 0) cell 30 at x = 700 shows
  // its first letter, an 'H'
  for (int y = 10; y < 100; ++y)
    for (int x = 1; x < 799; ++x) ASSERT_NE(one.at(x, y), kWhite) << "no text in frame 1";
  const Frame later = Load(dir_ + "/frame-000035.png");
  ASSERT_EQ(static_cast<uint8_t>(Scene.ScrollText[37]), 'H');
  for (int y = 10; y <= 50; ++y) {
    EXPECT_EQ(later.at(700, y), kWhite);
    EXPECT_EQ(later.at(715, y), kWhite);
  }
  for (int x = 700; x <= 715; ++x) EXPECT_EQ(later.at(x, 30), kWhite);
  EXPECT_NE(later.at(699, 30), kWhite);
  EXPECT_NE(later.at(716, 30), kWhite);
}

TEST_F(OfflineRender, FramesAreTheScenesOwnPixelForPixel) {
  ProgramResult r = Run({"--render", "400", "--out", ".", "--every", "133", "--seed", "4242"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // draw the same frames here, through the scene on an off-screen surface
  ASSERT_TRUE(StartScene(nullptr, true, 4242));
  TPixelDesc desc;
  for (int k = 1; k <= 400; ++k) {
    RenderFrame();
    if ((k - 1) % 133 != 0) continue;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06d.png", k);
    const Frame f = Load(dir_ + name);
    ASSERT_TRUE(Scene.BackSurface->LockPixels(&desc));
    size_t differing = 0;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x)
        differing +=
            static_cast<uint32_t*>(desc.Pixels)[y * (desc.PitchBytes / 4) + x] != f.at(x, y);
    Scene.BackSurface->UnlockPixels();
    EXPECT_EQ(differing, 0u) << "frame " << k;
  }
  EndScene();
}

TEST_F(OfflineRender, BadArgumentsGiveOneLineAndExitCodeTwo) {
  WriteWholeFile(dir_ + "/plainfile", "x");
  const std::vector<std::vector<std::string>> cases = {
      {"--render", "0", "--out", "d"},
      {"--render", "-3", "--out", "d"},
      {"--render", "5"},
      {"--render", "5", "--out", "d", "--every", "0"},
      {"--render", "5", "--out", "d", "--every", "x"},
      {"--render", "5", "--out", "d", "--seed", "4294967296"},
      {"--render", "5", "--out", "d", "--seed", "-1"},
      {"--render", "5", "--out", "plainfile/sub"},
      {"--render", "5", "--out", "plainfile"},
      {"--render"},
      {"--render", "music"},
      {"--render", "musik", "--out", "d"},
      {"--render", "music", "--out", "d", "--window"},
      {"--bogus"},
      {"--every", "3"},
      {"--window", "--fullscreen"},
  };
  for (const auto& args : cases) {
    ProgramResult r = Run(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(r.exitCode, 2) << joined << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined << r.err;
    EXPECT_EQ(r.err.rfind("tindrova: ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(dir_ + "/d")) << joined;
  }
}

TEST_F(OfflineRender, HelpAndVersion) {
  ProgramResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--render N|music --out DIR|-"), std::string::npos);
  ProgramResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("tindrova ", 0), 0u);
}

// Standard output that takes nothing: a full device (/dev/full) or closed at start (>&-). The
// help, the version and raw video all fail there with exit code 2 and one line naming standard
// output; nothing is taken as written.
TEST_F(OfflineRender, AWriteToStandardOutputThatFailsIsAnError) {
  const struct {
    std::vector<std::string> args;
    bool closed;  // stdout closed at start, else /dev/full
    const char* words;
  } cases[] = {
      {{"--help"}, false, "tindrova: standard output: No space left on device\n"},
      {{"--version"}, false, "tindrova: standard output: No space left on device\n"},
      {{"-h"}, true, "tindrova: standard output: Bad file descriptor\n"},
      {{"--version"}, true, "tindrova: standard output: Bad file descriptor\n"},
      {{"--render", "2", "--out", "-"},
       true,
       "tindrova: --out -: standard output is closed; send it to a file or a program\n"},
      {{"--render", "2", "--out", "-"},
       false,
       "tindrova: standard output: No space left on device\n"},
  };
  for (const auto& c : cases) {
    std::string joined = c.closed ? ">&- " : ">/dev/full ";
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const std::string errPath = dir_ + "/err.txt";
    ChildLaunch launch;
    launch.argv = {TINDROVA_BINARY};
    launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
    launch.dir = dir_;
    launch.out = c.closed ? ChildStream::Shut() : ChildStream::OpenAs("/dev/full", O_WRONLY);
    launch.err = ChildStream::File(errPath);
    const std::optional<ChildEnd> end = RunChild(launch, kLimit);
    ASSERT_TRUE(end && !end->timedOut);
    ASSERT_TRUE(WIFEXITED(end->status));
    EXPECT_EQ(WEXITSTATUS(end->status), 2);
    EXPECT_EQ(ReadWholeFile(errPath), c.words);
  }
}

TEST_F(OfflineRender, MusicThatCannotBeReadGivesOneLineAndExitCodeOne) {
  // no tindrova.mp3 at all, then one that holds no MPEG audio
  ProgramResult r = Run({"--render", "music", "--out", "d"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err, "tindrova: tindrova.mp3: No such file or directory\n");
  WriteWholeFile(dir_ + "/tindrova.mp3", std::string(5000, 'x'));
  r = Run({"--render", "music", "--out", "-"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err.rfind("tindrova: tindrova.mp3: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_FALSE(fs::exists(dir_ + "/d")) << "nothing is made before the music is measured";
}

// A tmpfs too small for more than a few frames, mounted for the test (root only).
class FullDisk : public OfflineRender {
 protected:
  void SetUp() override {
    OfflineRender::SetUp();
    disk_ = dir_ + "/disk";
    fs::create_directory(disk_);
    if (mount("tindrova-test", disk_.c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
    OfflineRender::TearDown();
  }
  std::string disk_;
  bool mounted_ = false;
};

TEST_F(FullDisk, SaysTheDiskIsFullNamingTheFrameAndExitsTwo) {
  ProgramResult r = Run({"--render", "200", "--out", "disk/frames", "--seed", "3"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  // "tindrova: disk/frames/frame-NNNNNN.png: No space left on device", NNNNNN the frame that
  // did not fit
  const std::string prefix = "tindrova: disk/frames/frame-";
  ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
  const std::string number = r.err.substr(prefix.size(), 6);
  ASSERT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.substr(prefix.size() + 6), ".png: No space left on device\n");
  const int failed = std::stoi(number);
  // the frames before the one that did not fit are whole; nothing else is left
  std::vector<std::string> expected;
  for (int k = 1; k < failed; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", k);
    expected.push_back(name);
  }
  ASSERT_FALSE(expected.empty()) << "the disk should hold a frame or two";
  EXPECT_EQ(FilesIn(disk_ + "/frames"), expected);
  for (const std::string& name : expected)
    EXPECT_EQ(Load(disk_ + "/frames/" + name).width, 800) << name;
}

TEST_F(FullDisk, RawVideoIntoAFullFileSaysSoAndExitsTwo) {
  // standard output on a file of the full disk
  const int fd = open((disk_ + "/video.raw").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string errPath = dir_ + "/err.txt";
  ChildLaunch launch;
  launch.argv = {TINDROVA_BINARY, "--render", "50", "--out", "-"};
  launch.dir = dir_;
  launch.out = ChildStream::Dup(fd);
  launch.err = ChildStream::File(errPath);
  const pid_t pid = StartChild(launch);
  close(fd);
  ASSERT_GT(pid, 0);
  const ChildEnd end = FinishChild(pid, kLimit);
  ASSERT_FALSE(end.timedOut);
  ASSERT_TRUE(WIFEXITED(end.status));
  EXPECT_EQ(WEXITSTATUS(end.status), 2);
  EXPECT_EQ(ReadWholeFile(errPath), "tindrova: standard output: No space left on device\n");
}

// A stop signal while --render music measures a long tune (the tune forty times over, many
// seconds to read through) ends it as a signal ends the drawing: 128 + the signal, one line,
// nothing made.
TEST_F(OfflineRender, StopSignalsEndTheMeasuringOfTheMusic) {
  const std::string once =
      music_fixtures::Join(music_fixtures::MusicFrames(ReadWholeFile(TINDROVA_TUNE)));
  ASSERT_GT(once.size(), 100000u);
  {
    std::ofstream tune(dir_ + "/tindrova.mp3", std::ios::binary);
    for (int i = 0; i < 40; ++i) tune << once;
  }
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    PipedProgram p = StartPiped(TINDROVA_BINARY, {"--render", "music", "--out", "frames"}, dir_);
    ASSERT_GT(p.pid, 0);
    // measuring has begun once the program holds the tune open
    auto holdsTheTune = [&] {
      std::error_code ec;
      for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(p.pid) + "/fd", ec))
        if (fs::read_symlink(fd.path(), ec).filename() == "tindrova.mp3") return true;
      return false;
    };
    const auto start = std::chrono::steady_clock::now();
    while (!holdsTheTune() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(p.pid, sig);
    const ProgramResult r = FinishPiped(&p, 10);
    EXPECT_EQ(r.exitCode, 128 + sig) << r.err;
    EXPECT_EQ(r.err, "tindrova: stopped by a signal (" + std::string(strsignal(sig)) +
                         ") while measuring the music\n");
    EXPECT_FALSE(fs::exists(dir_ + "/frames")) << "nothing is made before the music is measured";
  }
}

// Frames (or the raw stream) while a stop signal arrives.
struct StopCase {
  int signal;
  bool stream;  // --out - into a pipe nobody reads, so that the program waits in a write
};

TEST_F(OfflineRender, StopSignalsEndTheRenderAtOnceAndLeaveNoPartFile) {
  const StopCase cases[] = {
      {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}, {SIGTERM, true}};
  for (const StopCase& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.stream ? ", raw video" : ", frames"));
    fs::remove_all(dir_ + "/frames");
    // 999999 frames: names of six digits, as the loop below expects
    PipedProgram p =
        StartPiped(TINDROVA_BINARY,
                   {"--render", "999999", "--out", c.stream ? "-" : "frames", "--seed", "2"}, dir_);
    ASSERT_GT(p.pid, 0);
    // wait until it is well into its work: stuck writing its first frame into the full pipe
    // (the pipe holds its 64 KiB), or three frames written
    const auto start = std::chrono::steady_clock::now();
    auto pipeFull = [&] {
      int queued = 0;
      return ioctl(p.out, FIONREAD, &queued) == 0 && queued >= 65536;
    };
    while (!(c.stream ? pipeFull() : fs::exists(dir_ + "/frames/frame-000003.png")) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(p.pid, c.signal);
    // a signal ends it within a second (twice that here, for a busy machine)
    const ProgramResult r = FinishPiped(&p, 10);
    EXPECT_EQ(r.exitCode, 128 + c.signal) << r.err;
    EXPECT_LT(r.seconds, 2.0);
    EXPECT_EQ(r.err.rfind("tindrova: stopped by a signal (", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (c.stream) continue;
    const std::vector<std::string> names = FilesIn(dir_ + "/frames");
    ASSERT_GE(names.size(), 3u);
    for (size_t i = 0; i < names.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06zu.png", i + 1);
      EXPECT_EQ(names[i], name) << "only whole frames, in order, and no hidden .part file";
    }
    EXPECT_EQ(Load(dir_ + "/frames/" + names.back()).height, 600);
  }
}

TEST_F(OfflineRender, ClosedPipeEndsWithWordsAndExitCodeTwo) {
  PipedProgram p =
      StartPiped(TINDROVA_BINARY, {"--render", "1000", "--out", "-", "--seed", "2"}, dir_);
  ASSERT_GT(p.pid, 0);
  std::vector<uint32_t> frame(800 * 600);
  ASSERT_TRUE(ReadExactly(p, frame.data(), frame.size() * 4));
  CloseOutput(&p);  // the reader goes away, as a dying ffmpeg would
  int status = 0;
  const ProgramResult r = FinishPiped(&p, 30, &status);
  ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "tindrova: standard output: Broken pipe\n");
}

TEST_F(OfflineRender, RawVideoIsNotWrittenToATerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string errPath = dir_ + "/err.txt";
  ChildLaunch launch;
  launch.argv = {TINDROVA_BINARY, "--render", "5", "--out", "-"};
  launch.dir = dir_;
  launch.out = ChildStream::OpenAs(ptsname(master), O_RDWR | O_NOCTTY);
  launch.err = ChildStream::File(errPath);
  const std::optional<ChildEnd> end = RunChild(launch, kLimit);
  close(master);
  ASSERT_TRUE(end && !end->timedOut);
  ASSERT_TRUE(WIFEXITED(end->status));
  EXPECT_EQ(WEXITSTATUS(end->status), 2);
  const std::string err = ReadWholeFile(errPath);
  EXPECT_EQ(err.rfind("tindrova: --out - writes raw video", 0), 0u) << err;
}

// A tindrova.mp3 that is a FIFO (or another kind of file that is no regular file) is refused at
// once, in the demo's words and with its exit code, by the demo and by --render music alike;
// nothing opens it in a way that could block.
TEST_F(OfflineRender, MusicThatIsNoRegularFileIsRefusedAtOnceAsTheDemoRefusesIt) {
  ASSERT_EQ(mkfifo((dir_ + "/tindrova.mp3").c_str(), 0644), 0) << std::strerror(errno);
  const std::vector<std::string> headless{"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                          "DISPLAY=", "WAYLAND_DISPLAY="};
  const std::string words = "tindrova: tindrova.mp3: not a regular file (Illegal seek)\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
  } runs[] = {{"the demo", {"--window"}},
              {"--render music into a folder", {"--render", "music", "--out", "d"}},
              {"--render music as raw video", {"--render", "music", "--out", "-"}}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    const ProgramResult r = RunProgram(TINDROVA_BINARY, run.args, dir_, headless, 10);
    ASSERT_FALSE(r.timedOut) << "blocked on the FIFO";
    EXPECT_LT(r.seconds, 5.0);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::string own;  // the program's own lines (the display's libraries may add others)
    std::stringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("tindrova:", 0) == 0) own += line + "\n";
    EXPECT_EQ(own, words);
    EXPECT_TRUE(r.out.empty());
  }
  EXPECT_FALSE(fs::exists(dir_ + "/d"));
}

// Two runs writing into one folder at the same time each finish, and every frame in the folder
// is a whole 800 x 600 PNG of the same seed's frame.
TEST_F(OfflineRender, TwoRunsIntoOneFolderAtOnceBothFinish) {
  const std::string shared = dir_ + "/shared";
  PipedProgram runs[2];
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 2; ++i) {
    const std::string home = dir_ + "/run" + std::to_string(i);
    fs::create_directories(home);
    runs[i] =
        StartPiped(TINDROVA_BINARY, {"--render", "150", "--out", shared, "--seed", "21"}, home);
    ASSERT_GT(runs[i].pid, 0);
  }
  for (PipedProgram& run : runs) {
    ProgramResult r = FinishPiped(&run, 120);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ExpectOnlyProgress(r, 150);
  }
  const std::vector<std::string> names = FilesIn(shared);
  ASSERT_EQ(names.size(), 150u) << "one file a frame, no temporary file left";
  StartScene(nullptr, true, 21);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], FrameFileName(static_cast<int64_t>(i) + 1, 150));
    RenderFrame();
    if (i % 37 != 0) continue;
    const Frame f = Load(shared + "/" + names[i]);
    ASSERT_EQ(f.height, 600) << names[i];
    TPixelDesc desc;
    ASSERT_TRUE(Scene.BackSurface->LockPixels(&desc));
    const auto* pixels = static_cast<const uint32_t*>(desc.Pixels);
    bool same = true;
    for (int y = 0; y < 600 && same; ++y)
      same = std::equal(pixels + y * (desc.PitchBytes / 4),
                        pixels + y * (desc.PitchBytes / 4) + 800, f.pixels.begin() + y * 800);
    Scene.BackSurface->UnlockPixels();
    EXPECT_TRUE(same) << names[i] << " is not the seed's frame";
  }
}

// Raw video into a pipe whose writing end is non-blocking, read slowly: the program waits until
// the pipe takes more instead of failing, and the reader gets every byte of every frame, the
// same bytes a blocking pipe gets.
TEST_F(OfflineRender, RawVideoWaitsForASlowReaderOnANonBlockingPipe) {
  constexpr size_t kFrameBytes = 800 * 600 * 4;
  constexpr int kFrames = 12;
  auto readAll = [](PipedProgram* p, bool slowly) {
    std::string bytes;
    std::vector<char> chunk(1 << 16);
    for (int reads = 0;; ++reads) {
      if (slowly && reads % 40 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(40));
      const ssize_t n = read(p->out, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(chunk.data(), static_cast<size_t>(n));
    }
    return bytes;
  };
  const std::vector<std::string> args{"--render", std::to_string(kFrames), "--out", "-", "--seed",
                                      "8"};
  const auto started = std::chrono::steady_clock::now();
  PipedProgram slow = StartPiped(TINDROVA_BINARY, args, dir_, true);
  ASSERT_GT(slow.pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the pipe fills meanwhile
  const std::string slowBytes = readAll(&slow, true);
  ProgramResult r = FinishPiped(&slow, 60);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ExpectOnlyProgress(r, kFrames);
  ASSERT_EQ(slowBytes.size(), kFrames * kFrameBytes);
  PipedProgram plain = StartPiped(TINDROVA_BINARY, args, dir_);
  ASSERT_GT(plain.pid, 0);
  const std::string plainBytes = readAll(&plain, false);
  EXPECT_EQ(FinishPiped(&plain, 60).exitCode, 0);
  EXPECT_TRUE(slowBytes == plainBytes) << "the bytes differ from a blocking pipe's";
}

// Frame file names sort as the frames do for every frame count the option takes: six digits up
// to 999,999 frames (as always), as many as the count has from 1,000,000 on.
TEST(FrameNames, SortAsTheFramesDoForEveryCount) {
  const struct {
    int64_t k, total;
    const char* name;
  } cases[] = {{1, 1, "frame-000001.png"},
               {7, 999999, "frame-000007.png"},
               {999999, 999999, "frame-999999.png"},
               {1, 1000000, "frame-0000001.png"},
               {1000000, 1000000, "frame-1000000.png"},
               {12, 12345678, "frame-00000012.png"},
               {INT64_MAX, INT64_MAX, "frame-9223372036854775807.png"}};
  for (const auto& c : cases)
    EXPECT_EQ(FrameFileName(c.k, c.total), c.name) << c.k << " of " << c.total;
  for (int64_t total : {int64_t{999999}, int64_t{1000001}, int64_t{25000000}, INT64_MAX}) {
    std::vector<int64_t> frames{1, 9, 10, 99999, 100000, 999999};
    for (int64_t k :
         {int64_t{1000000}, int64_t{1000001}, int64_t{9999999}, int64_t{10000000}, total})
      if (k <= total) frames.push_back(k);
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    for (size_t i = 1; i < frames.size(); ++i)
      EXPECT_LT(FrameFileName(frames[i - 1], total), FrameFileName(frames[i], total))
          << frames[i - 1] << " and " << frames[i] << " of " << total;
  }
}

}  // namespace
