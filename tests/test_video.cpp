// Tests of the video recipe through the real program and ffmpeg: --render music draws exactly
// the frames the music covers, --out - streams exactly the frames --render writes as PNGs, and
// the README's command line makes an MP4 of the right length that shows the demo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <chrono>
#include <thread>

#include "music_fixtures.h"
#include "pipe_program.h"
#include "platform/mediaplayer.h"
#include "pngread.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace {
constexpr size_t kFramePixels = 800 * 600;
constexpr size_t kFrameBytes = kFramePixels * 4;

// Runs `command` with /bin/sh in `dir`, with the program's folder first on PATH; returns its
// exit status and what it wrote on stdout.
int Shell(const std::string& dir, const std::string& command, std::string* out = nullptr) {
  const std::string programDir = fs::path(TINDROVA_BINARY).parent_path().string();
  const std::string full = "cd '" + dir + "' && PATH='" + programDir + "':\"$PATH\" && " + command;
  const ShellResult r = RunShell(full);
  if (out) *out = r.out;
  return r.status;
}

// "key=value" lines, as ffprobe prints them with -of default=noprint_wrappers=1.
std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

class Video : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("video");
    ASSERT_EQ(Shell(dir_, "ffmpeg -version >/dev/null && ffprobe -version >/dev/null"), 0)
        << "ffmpeg and ffprobe are needed (scripts/setup.sh --tests installs them)";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Makes DIR/tindrova.mp3: a tone of exactly `samples` sample frames at `rate` Hz, with the
  // encoder's delay and padding recorded so that a decoder gives back exactly that many.
  void MakeTune(long rate, long samples) {
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) +
        " -af atrim=end_sample=" + std::to_string(samples) +
        " -c:a libmp3lame -b:a 64k tindrova.mp3";
    ASSERT_EQ(Shell(dir_, command), 0) << command;
  }

  std::string dir_;
};

TEST_F(Video, RenderMusicDrawsTheFramesTheTuneCoversRoundedUp) {
  struct Case {
    long rate, samples;
    int64_t frames;  // samples * 60 / rate, rounded up
  };
  const Case cases[] = {
      {44100, 88200, 120},  // exactly two seconds: no extra frame
      {44100, 88201, 121},  // one sample more needs a frame more
      {48000, 48001, 61},
      {22050, 44099, 120},  // a hair under two seconds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples at " + std::to_string(c.rate) + " Hz");
    MakeTune(c.rate, c.samples);
    PipedProgram p =
        StartPiped(TINDROVA_BINARY, {"--render", "music", "--out", "-", "--seed", "1"}, dir_);
    ASSERT_GT(p.pid, 0);
    std::vector<char> buffer(1 << 20);
    size_t total = 0;
    for (ssize_t n; (n = read(p.out, buffer.data(), buffer.size())) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0) << std::strerror(errno);
      total += static_cast<size_t>(n);
    }
    const ProgramResult r = FinishPiped(&p, 60);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(total, static_cast<size_t>(c.frames) * kFrameBytes)
        << "frames: " << static_cast<double>(total) / kFrameBytes;
  }
}

// Frames --render music streams for the tune in dir, counted on standard output.
int64_t RenderedMusicFrames(const std::string& dir) {
  PipedProgram p =
      StartPiped(TINDROVA_BINARY, {"--render", "music", "--out", "-", "--seed", "1"}, dir);
  EXPECT_GT(p.pid, 0);
  std::vector<char> buffer(1 << 20);
  size_t total = 0;
  for (ssize_t n; (n = read(p.out, buffer.data(), buffer.size())) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    total += static_cast<size_t>(n);
  }
  const ProgramResult r = FinishPiped(&p, 60);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(total % kFrameBytes, 0u);
  return static_cast<int64_t>(total / kFrameBytes);
}

// A tune whose sample rate changes partway (1 s at 44.1 kHz, then 1 s at 48 kHz, no length
// header): --render music covers what the player plays of it, by the player's own final length,
// not the whole file counted at the first rate.
TEST_F(Video, RenderMusicCoversWhatThePlayerPlaysOfATuneThatChangesRate) {
  for (long rate : {44100L, 48000L}) {
    MakeTune(rate, rate);
    fs::rename(dir_ + "/tindrova.mp3", dir_ + "/part-" + std::to_string(rate) + ".mp3");
  }
  const std::string first = ReadWholeFile(dir_ + "/part-44100.mp3"),
                    second = ReadWholeFile(dir_ + "/part-48000.mp3");
  auto music = [](const std::string& file) {
    // ffmpeg puts an ID3v2 tag first: the frames start after it
    std::string bytes = file;
    if (bytes.compare(0, 3, "ID3") == 0) {
      const auto b = [&](int i) {
        return static_cast<size_t>(static_cast<unsigned char>(bytes[i]) & 0x7f);
      };
      bytes.erase(0, 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9)));
    }
    return music_fixtures::Join(music_fixtures::MusicFrames(bytes));
  };
  ASSERT_FALSE(music(first).empty());
  ASSERT_FALSE(music(second).empty());
  WriteWholeFile(dir_ + "/tindrova.mp3", music(first) + music(second));

  // the player, on the silent clock, to its end
  setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  const std::string cwd = fs::current_path().string();
  fs::current_path(dir_);
  int64_t played = 0;
  {
    TMediaPlayer player;
    player.FileName = "tindrova.mp3";
    ASSERT_TRUE(player.Open()) << player.ErrorText();
    ::testing::internal::CaptureStderr();
    player.Play();
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         player.Position() != player.Length() && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(player.Position(), player.Length()) << "the player did not end";
    played = player.Length();
    player.Close();
  }
  fs::current_path(cwd);
  unsetenv("SDL_AUDIODRIVER");
  ASSERT_GT(played, 44100 / 2);
  const int64_t want = (played * 60 + 44099) / 44100;
  EXPECT_EQ(RenderedMusicFrames(dir_), want)
      << "the player played " << played << " samples at 44.1 kHz";
}

TEST_F(Video, RawFrameKIsThePngOfFrameK) {
  MakeTune(44100, 88201);
  ProgramResult r =
      RunProgram(TINDROVA_BINARY, {"--render", "music", "--out", "frames", "--seed", "11"}, dir_);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  PipedProgram p =
      StartPiped(TINDROVA_BINARY, {"--render", "music", "--out", "-", "--seed", "11"}, dir_);
  ASSERT_GT(p.pid, 0);
  std::vector<uint32_t> raw(kFramePixels), png;
  int k = 0;
  for (; ReadExactly(p, raw.data(), kFrameBytes); ++k) {
    char name[40];
    std::snprintf(name, sizeof name, "/frames/frame-%06d.png", k + 1);
    int32_t width = 0, height = 0;
    std::string error;
    ASSERT_TRUE(ReadPng(dir_ + name, &png, &width, &height, &error)) << error;
    ASSERT_EQ(png.size(), raw.size());
    size_t differing = 0;
    for (size_t i = 0; i < raw.size(); ++i) differing += raw[i] != png[i];  // the fourth byte too
    ASSERT_EQ(differing, 0u) << "frame " << k + 1;
  }
  r = FinishPiped(&p, 60);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(k, 121) << "whole frames on standard output, then nothing";
}

TEST_F(Video, TheReadmesCommandLineMakesTheVideo) {
  std::ifstream readme(README_PATH);
  std::vector<std::string> commands;
  for (std::string line; std::getline(readme, line);)
    if (line.find("tindrova --render music --out - | ffmpeg ") != std::string::npos)
      commands.push_back(line.substr(line.find_first_not_of(' ')));
  ASSERT_EQ(commands.size(), 1u) << "the README gives the video's command line once";
  const std::string& command = commands[0];
  ASSERT_NE(command.find(" demo.mp4"), std::string::npos) << command;

  MakeTune(44100, 88201);  // 2.0000227 s: 121 frames
  ASSERT_EQ(Shell(dir_, "{ " + command + "; } 2>stderr.log"), 0)
      << ReadWholeFile(dir_ + "/stderr.log");

  std::string out;
  ASSERT_EQ(Shell(dir_,
                  "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                  "stream=codec_name,width,height,nb_read_frames,duration,r_frame_rate "
                  "-of default=noprint_wrappers=1 demo.mp4",
                  &out),
            0);
  auto video = KeyValues(out);
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["width"], "800");
  EXPECT_EQ(video["height"], "600");
  EXPECT_EQ(video["r_frame_rate"], "60/1");
  EXPECT_EQ(video["nb_read_frames"], "121") << out;
  EXPECT_NEAR(std::atof(video["duration"].c_str()), 121.0 / 60, 0.001) << out;

  ASSERT_EQ(Shell(dir_,
                  "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,duration "
                  "-of default=noprint_wrappers=1 demo.mp4",
                  &out),
            0);
  auto audio = KeyValues(out);
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_NEAR(std::atof(audio["duration"].c_str()), 88201.0 / 44100, 0.03) << out;

  // the video's first frame is the demo's (frame 1 is the same for every seed): compare it,
  // decoded back to B, G, R, 0 bytes, with the PNG of frame 1
  ASSERT_EQ(
      Shell(dir_, "ffmpeg -v error -i demo.mp4 -frames:v 1 -f rawvideo -pix_fmt bgr0 first.raw"),
      0);
  const std::string first = ReadWholeFile(dir_ + "/first.raw");
  ASSERT_EQ(first.size(), kFrameBytes);
  ProgramResult r = RunProgram(TINDROVA_BINARY, {"--render", "1", "--out", "."}, dir_);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<uint32_t> png;
  int32_t width = 0, height = 0;
  std::string error;
  ASSERT_TRUE(ReadPng(dir_ + "/frame-000001.png", &png, &width, &height, &error)) << error;
  double sum = 0;
  for (size_t i = 0; i < kFramePixels; ++i)
    for (int c = 0; c < 3; ++c)
      sum += std::abs(static_cast<int>(static_cast<uint8_t>(first[i * 4 + c])) -
                      static_cast<int>((png[i] >> (8 * c)) & 0xFF));
  EXPECT_LT(sum / (kFramePixels * 3), 2.0) << "mean difference per colour channel";
  // the middle of the first ball (yellow, at 400, 100) stays yellow: red and blue not swapped
  const size_t at = (100 * 800 + 400) * 4;
  EXPECT_LT(static_cast<uint8_t>(first[at]), 40) << "blue";
  EXPECT_GT(static_cast<uint8_t>(first[at + 1]), 215) << "green";
  EXPECT_GT(static_cast<uint8_t>(first[at + 2]), 215) << "red";
}

}  // namespace
