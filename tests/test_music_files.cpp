// The whole program against bad and unusual music files: each either plays what decodes and ends
// when that ends (exit 0), or names the problem on stderr and exits 1; none crashes, hangs or
// plays forever. Runs on SDL's offscreen video and dummy audio drivers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kData = TEST_DATA_DIR;

std::string Bytes(const std::string& path) { return ReadWholeFile(path); }
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
std::string Noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}
// An ID3v2.3 tag holding one title frame, and nothing after it.
std::string Id3Only() {
  const std::string title = std::string("\x03", 1) + "Tindrova";
  std::string frame = "TIT2";
  frame += std::string("\0\0\0", 3) + static_cast<char>(title.size()) + std::string("\0\0", 2) + title;
  std::string tag = "ID3";
  tag += std::string("\x03\x00\x00", 3);
  tag += std::string("\0\0\0", 3) + static_cast<char>(frame.size());
  return tag + frame;
}

enum class Outcome { Plays, Refused, Either };

struct MusicCase {
  const char* name;
  std::function<void(const std::string& path)> make;  // writes tindrova.mp3 (or what stands there)
  Outcome outcome;
  double maxSeconds;  // the program has ended by then
};

class MusicFiles : public ::testing::TestWithParam<MusicCase> {};

TEST_P(MusicFiles, PlayWhatDecodesOrRefuseClearly) {
  const MusicCase& c = GetParam();
  const std::string dir = MakeTempDir("music");
  ASSERT_FALSE(dir.empty());
  c.make(dir + "/tindrova.mp3");
  ProgramResult r = RunProgram(TINDROVA_BINARY, {"--window"}, dir,
                               {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "DISPLAY=", "WAYLAND_DISPLAY="},
                               c.maxSeconds + 10);
  fs::remove_all(dir);
  ASSERT_FALSE(r.timedOut) << c.name << " hung";
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << c.name << ": exit " << r.exitCode << "\n" << r.err;
  if (c.outcome == Outcome::Plays) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  if (c.outcome == Outcome::Refused) {
    EXPECT_EQ(r.exitCode, 1) << r.err;
  }
  if (r.exitCode == 1) {
    EXPECT_NE(r.err.find("tindrova: tindrova.mp3: "), std::string::npos) << r.err;
  }
  EXPECT_LT(r.seconds, c.maxSeconds) << c.name;
}

const std::string kShort = kData + "/short.mp3";  // exactly 2 s

INSTANTIATE_TEST_SUITE_P(
    Program, MusicFiles,
    ::testing::Values(
        MusicCase{"missing", [](const std::string&) {}, Outcome::Refused, 5},
        MusicCase{"empty", [](const std::string& p) { Write(p, ""); }, Outcome::Refused, 5},
        MusicCase{"directory", [](const std::string& p) { fs::create_directory(p); }, Outcome::Refused, 5},
        MusicCase{"random_bytes", [](const std::string& p) { Write(p, Noise(50000, 1)); }, Outcome::Refused, 5},
        MusicCase{"wav_renamed", [](const std::string& p) { fs::copy_file(kData + "/short.wav", p); }, Outcome::Refused, 5},
        MusicCase{"ogg_renamed", [](const std::string& p) { fs::copy_file(kData + "/short.ogg", p); }, Outcome::Refused, 5},
        MusicCase{"id3_tag_only", [](const std::string& p) { Write(p, Id3Only()); }, Outcome::Refused, 5},
        MusicCase{"cut_at_1_percent", [](const std::string& p) { Write(p, Bytes(kShort).substr(0, Bytes(kShort).size() / 100)); }, Outcome::Either, 5},
        MusicCase{"cut_at_half", [](const std::string& p) { Write(p, Bytes(kShort).substr(0, Bytes(kShort).size() / 2)); }, Outcome::Plays, 3},
        MusicCase{"cut_mid_frame", [](const std::string& p) { Write(p, Bytes(kShort).substr(0, Bytes(kShort).size() / 2 + 97)); }, Outcome::Plays, 3},
        MusicCase{"corrupted_middle", [](const std::string& p) {
                    std::string b = Bytes(kShort);
                    const std::string noise = Noise(2000, 2);
                    b.replace(b.size() * 2 / 5, noise.size(), noise);
                    Write(p, b);
                  }, Outcome::Plays, 4},
        MusicCase{"fifty_milliseconds", [](const std::string& p) { fs::copy_file(kData + "/tiny.mp3", p); }, Outcome::Plays, 2.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MusicFiles, UnreadableFileIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const std::string dir = MakeTempDir("music");
  fs::copy_file(kShort, dir + "/tindrova.mp3");
  chmod((dir + "/tindrova.mp3").c_str(), 0);
  ProgramResult r = RunProgram(TINDROVA_BINARY, {"--window"}, dir,
                               {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "DISPLAY=", "WAYLAND_DISPLAY="}, 10);
  fs::remove_all(dir);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
}

TEST(MusicFiles, FileRemovedWhilePlayingStillEndsWithTheMusic) {
  const std::string dir = MakeTempDir("music");
  fs::copy_file(kShort, dir + "/tindrova.mp3");
  std::thread remover([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    fs::remove(dir + "/tindrova.mp3");
  });
  ProgramResult r = RunProgram(TINDROVA_BINARY, {"--window"}, dir,
                               {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "DISPLAY=", "WAYLAND_DISPLAY="}, 15);
  remover.join();
  fs::remove_all(dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_GT(r.seconds, 1.9);
  EXPECT_LT(r.seconds, 4.0);
}

}  // namespace
