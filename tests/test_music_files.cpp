// The whole program against bad and unusual music files, and where it finds the music: each
// file either plays what decodes and ends when that ends (exit 0), or is named on stderr in one
// line and exits 1 before any frame; none crashes, hangs or plays forever. A relocated install
// finds its tune in its own data folder. Runs on SDL's offscreen video and dummy audio drivers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "music_fixtures.h"
#include "run_program.h"
#include "sched_peer.h"

#if !defined(TINDROVA_DATADIR) || !defined(TINDROVA_DATADIR_FROM_BINDIR)
#error "the installed data folder (absolute, and relative to the program's folder) is needed"
#endif

namespace fs = std::filesystem;
namespace mf = music_fixtures;

namespace {

const std::string kData = TEST_DATA_DIR;
const std::string kShort = kData + "/short.mp3";  // exactly 2 s
const std::vector<std::string> kHeadless{"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                         "DISPLAY=", "WAYLAND_DISPLAY="};

std::string ShortMp3() { return ReadWholeFile(kShort); }

bool RanTheDemo(const std::string& err) { return ParseStats(err).found; }

enum class Outcome { Plays, Refused };

struct MusicCase {
  const char* name;
  std::function<void(const std::string& path)> make;  // writes tindrova.mp3 (or what stands there)
  Outcome outcome;
  double minSeconds;  // a file that plays has played this much of its music
  double maxSeconds;  // the program has ended by then
};

std::ostream& operator<<(std::ostream& out, const MusicCase& c) { return out << c.name; }

// The frames again with the bit-rate index of every header set to 0 (free format).
std::string FreeFormat(const std::vector<std::string>& frames) {
  std::string out;
  for (std::string f : frames) {
    f[2] = static_cast<char>(static_cast<unsigned char>(f[2]) & 0x0f);
    out += f;
  }
  return out;
}

// A small APEv2 tag (with its header, or its footer alone) whose size field claims 50 MB.
std::string OverclaimingApeTag(bool withHeader) {
  std::string tag = mf::ApeTag(100);
  if (!withHeader) tag.erase(0, 32);
  for (size_t at = 0; (at = tag.find("APETAGEX", at)) != std::string::npos; at += 8) {
    const uint32_t size = 50u << 20;
    for (int i = 0; i < 4; ++i) tag[at + 12 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  }
  return tag;
}

class MusicFiles : public ::testing::TestWithParam<MusicCase> {};

TEST_P(MusicFiles, PlayWhatDecodesOrRefuseInOneLine) {
  const MusicCase& c = GetParam();
  const std::string dir = MakeTempDir("music");
  ASSERT_FALSE(dir.empty());
  c.make(dir + "/tindrova.mp3");
  SchedulingPeer peer;
  const ProgramResult r =
      RunProgram(TINDROVA_BINARY, {"--window", "--stats"}, dir, kHeadless, c.maxSeconds + 10);
  peer.Stop();
  fs::remove_all(dir);
  ASSERT_FALSE(r.timedOut) << c.name << " hung\n" << r.err;
  // on a busy machine, later by as much again as twice what the load held a peer thread back
  EXPECT_LT(r.seconds, c.maxSeconds + 2 * peer.WorstLagSeconds())
      << "a peer thread fell " << peer.WorstLagSeconds() << " s behind\n"
      << r.err;
  if (c.outcome == Outcome::Plays) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GE(r.seconds, c.minSeconds) << "ended before its music\n" << r.err;
    EXPECT_TRUE(RanTheDemo(r.err)) << r.err;
  } else {
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::vector<std::string> own = OwnLines(r.err);
    ASSERT_EQ(own.size(), 1u) << r.err;
    EXPECT_NE(own[0].find(" tindrova.mp3: "), std::string::npos) << own[0];
    EXPECT_FALSE(RanTheDemo(r.err)) << "no demo runs without its music";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Program, MusicFiles,
    ::testing::Values(
        MusicCase{"missing", [](const std::string&) {}, Outcome::Refused, 0, 5},
        MusicCase{"empty", [](const std::string& p) { WriteWholeFile(p, ""); }, Outcome::Refused, 0,
                  5},
        MusicCase{"directory", [](const std::string& p) { fs::create_directory(p); },
                  Outcome::Refused, 0, 5},
        MusicCase{"random_bytes",
                  [](const std::string& p) { WriteWholeFile(p, mf::Noise(50000, 1)); },
                  Outcome::Refused, 0, 5},
        // More noise than the search for a first run of frames looks through.
        MusicCase{"random_bytes_256k",
                  [](const std::string& p) { WriteWholeFile(p, mf::Noise(256 << 10, 2)); },
                  Outcome::Refused, 0, 5},
        MusicCase{"wav_renamed",
                  [](const std::string& p) { fs::copy_file(kData + "/short.wav", p); },
                  Outcome::Refused, 0, 5},
        MusicCase{"ogg_renamed",
                  [](const std::string& p) { fs::copy_file(kData + "/short.ogg", p); },
                  Outcome::Refused, 0, 5},
        MusicCase{"id3_tag_only",
                  [](const std::string& p) { WriteWholeFile(p, mf::Id3v2Tag(3, 0)); },
                  Outcome::Refused, 0, 5},
        MusicCase{"cut_at_1_percent",
                  [](const std::string& p) {
                    WriteWholeFile(p, ShortMp3().substr(0, ShortMp3().size() / 100));
                  },
                  Outcome::Refused, 0, 5},
        MusicCase{"cut_at_half",
                  [](const std::string& p) {
                    WriteWholeFile(p, ShortMp3().substr(0, ShortMp3().size() / 2));
                  },
                  Outcome::Plays, 0.8, 3},
        MusicCase{"cut_mid_frame",
                  [](const std::string& p) {
                    WriteWholeFile(p, ShortMp3().substr(0, ShortMp3().size() / 2 + 97));
                  },
                  Outcome::Plays, 0.8, 3},
        MusicCase{"corrupted_middle",
                  [](const std::string& p) {
                    std::string b = ShortMp3();
                    const std::string noise = mf::Noise(2000, 3);
                    b.replace(b.size() * 2 / 5, noise.size(), noise);
                    WriteWholeFile(p, b);
                  },
                  Outcome::Plays, 1.2, 4},
        MusicCase{"fifty_milliseconds",
                  [](const std::string& p) { fs::copy_file(kData + "/tiny.mp3", p); },
                  Outcome::Plays, 0, 2.5},
        MusicCase{"ape_tag_2mb_at_end",
                  [](const std::string& p) { WriteWholeFile(p, ShortMp3() + mf::ApeTag(2 << 20)); },
                  Outcome::Plays, 1.8, 3.5},
        MusicCase{"id3v24_appended",
                  [](const std::string& p) {
                    WriteWholeFile(p, ShortMp3() + mf::Id3v2Tag(4, 1 << 20, true));
                  },
                  Outcome::Plays, 1.8, 3.5},
        MusicCase{"two_id3v2_at_start",
                  [](const std::string& p) {
                    WriteWholeFile(p, mf::Id3v2Tag(3, 0) + mf::Id3v2Tag(4, 1 << 20) + ShortMp3());
                  },
                  Outcome::Plays, 1.8, 3.5},
        MusicCase{
            "no_length_header",
            [](const std::string& p) { WriteWholeFile(p, mf::Join(mf::MusicFrames(ShortMp3()))); },
            Outcome::Plays, 1.8, 3.5},
        // Free format: every frame's bit-rate field 0, its size told only by where the next
        // header is (the same frames, so the same music).
        MusicCase{"free_format",
                  [](const std::string& p) {
                    WriteWholeFile(p, FreeFormat(mf::MusicFrames(ShortMp3())));
                  },
                  Outcome::Plays, 1.8, 3.5},
        // An APEv2 tag whose footer claims more bytes than the whole file, with and without a
        // header of its own, and a leading one that does the same.
        MusicCase{
            "ape_tag_claims_too_much",
            [](const std::string& p) { WriteWholeFile(p, ShortMp3() + OverclaimingApeTag(true)); },
            Outcome::Plays, 1.8, 3.5},
        MusicCase{
            "ape_footer_claims_too_much",
            [](const std::string& p) { WriteWholeFile(p, ShortMp3() + OverclaimingApeTag(false)); },
            Outcome::Plays, 1.8, 3.5},
        MusicCase{
            "leading_ape_tag_claims_too_much",
            [](const std::string& p) { WriteWholeFile(p, OverclaimingApeTag(true) + ShortMp3()); },
            Outcome::Plays, 1.8, 3.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MusicFiles, UnreadableFileIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const std::string dir = MakeTempDir("music");
  fs::copy_file(kShort, dir + "/tindrova.mp3");
  chmod((dir + "/tindrova.mp3").c_str(), 0);
  ProgramResult r = RunProgram(TINDROVA_BINARY, {"--window"}, dir, kHeadless, 10);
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
  SchedulingPeer peer;
  ProgramResult r = RunProgram(TINDROVA_BINARY, {"--window"}, dir, kHeadless, 15);
  peer.Stop();
  remover.join();
  fs::remove_all(dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_GT(r.seconds, 1.9);
  EXPECT_LT(r.seconds, 4.0 + 2 * peer.WorstLagSeconds())
      << "a peer thread fell " << peer.WorstLagSeconds() << " s behind";
}

// ---- Finding the music
// ---------------------------------------------------------------------------

// A copy of the program installed under a temporary prefix (PREFIX/bin/tindrova, the tune in
// PREFIX/<datadir>/tindrova/), run from a separate empty folder.
class Relocated : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDir("relocated");
    ASSERT_FALSE(root_.empty());
    const std::string bin = root_ + "/prefix/bin";
    fs::create_directories(bin);
    program_ = bin + "/tindrova";
    fs::copy_file(TINDROVA_BINARY, program_);
    musicFolder_ =
        fs::path(bin + "/" TINDROVA_DATADIR_FROM_BINDIR "/tindrova").lexically_normal().string();
    if (musicFolder_.back() == '/') musicFolder_.pop_back();
    work_ = root_ + "/work";
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void Install(const std::string& bytes) {
    fs::create_directories(musicFolder_);
    WriteWholeFile(musicFolder_ + "/tindrova.mp3", bytes);
  }
  ProgramResult Run(double timeLimit = 15) {
    return RunProgram(program_, {"--window", "--stats"}, work_, kHeadless, timeLimit);
  }

  std::string root_, program_, musicFolder_, work_;
};

// With nothing in the current folder the installed tune plays to its end.
TEST_F(Relocated, PlaysTheTuneFromItsOwnDataFolder) {
  Install(ShortMp3());
  const ProgramResult r = Run();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_GE(r.seconds, 1.8) << r.err;
  EXPECT_TRUE(RanTheDemo(r.err)) << r.err;
}

// The current folder comes first, exactly as written: a file there wins over the installed one
// even when it cannot be played, and only a missing file sends the lookup on.
TEST_F(Relocated, TheCurrentFolderComesFirst) {
  Install(ShortMp3());
  fs::copy_file(kData + "/tiny.mp3", work_ + "/tindrova.mp3");
  ProgramResult r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // the frames it drew tell the tunes apart however busy the machine is: 50 ms is a few
  // frames, 2 s about 120
  const long frames = ParseStats(r.err).frames;  // -1 without a stats line
  EXPECT_GE(frames, 0) << r.err;
  EXPECT_LT(frames, 40) << "played the 2 s installed tune, not the 50 ms one here\n" << r.err;

  fs::remove(work_ + "/tindrova.mp3");
  fs::create_directory(work_ + "/tindrova.mp3");
  r = Run();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  ASSERT_EQ(OwnLines(r.err).size(), 1u) << r.err;
  EXPECT_NE(OwnLines(r.err)[0].find(" tindrova.mp3: Is a directory"), std::string::npos) << r.err;
}

// --render music measures the tune the demo would play: the installed one when the current
// folder has none (short.mp3 lasts 2 s: 120 frames), the one here when it has one (tiny.mp3,
// 50 ms: 3 frames).
TEST_F(Relocated, RenderMusicMeasuresTheTuneTheDemoWouldPlay) {
  Install(ShortMp3());
  auto frames = [&]() {
    fs::remove_all(work_ + "/out");
    const ProgramResult r =
        RunProgram(program_, {"--render", "music", "--out", "out"}, work_, kHeadless, 60);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    long count = 0;
    for (const auto& entry : fs::directory_iterator(work_ + "/out"))
      count += entry.is_regular_file();
    return count;
  };
  EXPECT_EQ(frames(), 120);
  fs::copy_file(kData + "/tiny.mp3", work_ + "/tindrova.mp3");
  EXPECT_LT(frames(), 10);
}

// A bad installed file is reported under its full path.
TEST_F(Relocated, BadInstalledFileIsNamedByItsPath) {
  Install(mf::Noise(20000, 5));
  const ProgramResult r = Run();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  ASSERT_EQ(OwnLines(r.err).size(), 1u) << r.err;
  EXPECT_NE(OwnLines(r.err)[0].find(" " + musicFolder_ + "/tindrova.mp3: no MPEG audio found ("),
            std::string::npos)
      << r.err;
}

// Found nowhere: one line names every place looked in.
TEST_F(Relocated, NotFoundNamesEveryPlace) {
  const std::string built = fs::path(TINDROVA_DATADIR "/tindrova").lexically_normal().string();
  if (fs::exists(built + "/tindrova.mp3")) GTEST_SKIP() << "a tune is installed in " << built;
  const ProgramResult r = Run();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_LT(r.seconds, 5.0);
  ASSERT_EQ(OwnLines(r.err).size(), 1u) << r.err;
  const std::string want = " tindrova.mp3: not found in the current folder, " + musicFolder_ +
                           " or " + built + " (No such file or directory)";
  EXPECT_NE(OwnLines(r.err)[0].find(want), std::string::npos) << r.err;
}

}  // namespace
