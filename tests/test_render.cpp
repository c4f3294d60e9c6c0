// Tests of the offline renderer through the real program: which frames it writes, what frame 1
// and a later frame show, that its frames are the scene's own, and its command-line errors.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <filesystem>

#include "platform/pngwrite.h"
#include "raster.h"
#include "run_program.h"
#include "scene.h"

namespace fs = std::filesystem;

namespace {
constexpr uint32_t kWhite = 0xFFFFFF;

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
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class OfflineRender : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir("render"); }
  void TearDown() override {
    CloseOfflineScene();
    fs::remove_all(dir_);
  }
  ProgramResult Run(const std::vector<std::string>& args) { return RunProgram(TINDROVA_BINARY, args, dir_); }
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
  EXPECT_TRUE(r.err.empty()) << "a short run prints nothing";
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
  for (int k = 0; k < 8; ++k) {
    const int cx = 400 + 45 * k;
    for (auto [dx, dy] : {std::pair{0, 0}, {20, 0}, {-20, 0}, {0, 20}, {0, -20}, {14, 14}})
      EXPECT_EQ(one.at(cx + dx, 100 + dy), 0xFFFF00u) << "ball " << k << " at +" << dx << ",+" << dy;
    EXPECT_EQ(one.at(cx, 79), 0u);
    EXPECT_EQ(one.at(cx, 121), 0u);
  }
  // the message starts after 37 spaces: at frame 35 (q = 7, m = 0) cell 30 at x = 700 shows
  // its first letter, an 'H'
  for (int y = 10; y < 100; ++y)
    for (int x = 1; x < 799; ++x) ASSERT_NE(one.at(x, y), kWhite) << "no text in frame 1";
  const Frame later = Load(dir_ + "/frame-000035.png");
  ASSERT_EQ(static_cast<uint8_t>(ScrollText[37]), 'H');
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
  ASSERT_TRUE(OpenOfflineScene(true, 4242));
  TSurfaceDesc desc;
  for (int k = 1; k <= 400; ++k) {
    RenderFrame();
    if ((k - 1) % 133 != 0) continue;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06d.png", k);
    const Frame f = Load(dir_ + name);
    ASSERT_TRUE(BackSurface->Lock(&desc));
    size_t differing = 0;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x)
        differing += static_cast<uint32_t*>(desc.lpSurface)[y * (desc.lPitch / 4) + x] != f.at(x, y);
    BackSurface->Unlock();
    EXPECT_EQ(differing, 0u) << "frame " << k;
  }
  CloseOfflineScene();
}

TEST_F(OfflineRender, BadArgumentsGiveOneLineAndExitCodeTwo) {
  std::ofstream(dir_ + "/plainfile") << "x";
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
  EXPECT_NE(help.out.find("--render N --out DIR"), std::string::npos);
  ProgramResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("tindrova ", 0), 0u);
}

}  // namespace
