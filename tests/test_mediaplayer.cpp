// Tests for TMediaPlayer: open errors, the Position/Length contract while playing on SDL's dummy
// driver and on the silent real-time clock, damaged files, restart and close, pause and resume;
// and the playback under it with a decoder whose read stalls (what SDL's disk driver wrote shows
// which samples were heard). Run by CTest.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <condition_variable>
#include <mutex>

#include "music_fixtures.h"
#include "platform/mediaplayer.h"
#include "process.h"
#include "sched_peer.h"
#include "services/music/playback.h"

#ifndef TEST_DATA_DIR
#error "TEST_DATA_DIR must point at tests/data"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<char>;
namespace mf = music_fixtures;

std::string DataPath(const std::string& name) { return std::string(TEST_DATA_DIR) + "/" + name; }

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string ToString(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes ReadFile(const std::string& path) { return ToBytes(ReadWholeFile(path)); }
void WriteFile(const std::string& path, const Bytes& data) { WriteWholeFile(path, ToString(data)); }

// Descriptors open in this process; only differences between two counts matter.
int OpenFdCount() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++n;
    closedir(dir);
  }
  return n;
}

// Offset of the first MPEG audio frame header (after an ID3v2 tag), or -1.
long FirstFrame(const Bytes& b) {
  size_t i = 0;
  if (b.size() >= 10 && memcmp(b.data(), "ID3", 3) == 0)
    i = 10 + ((b[6] & 0x7f) << 21 | (b[7] & 0x7f) << 14 | (b[8] & 0x7f) << 7 | (b[9] & 0x7f));
  for (; i + 4 <= b.size(); ++i) {
    const auto h1 = static_cast<unsigned char>(b[i + 1]), h2 = static_cast<unsigned char>(b[i + 2]);
    if (static_cast<unsigned char>(b[i]) == 0xff && (h1 & 0xe0) == 0xe0 && (h1 & 0x18) != 0x08 &&
        (h1 & 0x06) != 0 && (h2 & 0xf0) != 0xf0 && (h2 & 0x0c) != 0x0c)
      return static_cast<long>(i);
  }
  return -1;
}

// Sample rate from the first frame header; the player has no accessor for it.
long SampleRate(const Bytes& b) {
  const long at = FirstFrame(b);
  if (at < 0) return 0;
  static const long kRates[4][3] = {
      {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  const int version = (static_cast<unsigned char>(b[at + 1]) >> 3) & 3;
  const int index = (static_cast<unsigned char>(b[at + 2]) >> 2) & 3;
  return index < 3 ? kRates[version][index] : 0;
}

// One 576-byte MPEG-1 Layer III frame at 32 kHz mono, 128 kbit/s, holding silence.
Bytes SilentFrame32kMono() {
  Bytes f(576, 0);
  f[0] = static_cast<char>(0xff);
  f[1] = static_cast<char>(0xfb);
  f[2] = static_cast<char>(0x98);
  f[3] = static_cast<char>(0xc0);
  return f;
}

// A scratch directory that is also the current directory, so files are opened by relative name.
class MediaPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mediaplayer-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    short_ = ReadFile(DataPath("short.mp3"));
    ASSERT_GT(short_.size(), 4096u) << "missing fixture " << DataPath("short.mp3");
    rate_ = SampleRate(short_);
    ASSERT_GT(rate_, 0);
  }
  void TearDown() override {
    if (!oldCwd_.empty()) {
      EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    }
    if (!dir_.empty()) {
      EXPECT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }
  }

  std::string dir_, oldCwd_;
  Bytes short_;
  long rate_ = 0;
};

// ---- Open failures -----------------------------------------------------------------------------

struct BadFile {
  const char* label;
  void (*make)(const Bytes& good);  // creates "tindrova.mp3" in the current directory
  const char* systemText;           // expected words from strerror, or null for decoder errors
};

void PrintTo(const BadFile& b, std::ostream* os) { *os << b.label; }

void MakeNothing(const Bytes&) {}
void MakeDirectory(const Bytes&) { mkdir("tindrova.mp3", 0755); }
void MakeEmpty(const Bytes&) { WriteFile("tindrova.mp3", {}); }
void MakeRandom(const Bytes&) {
  std::mt19937 rng(12345);
  Bytes b(20000);
  for (char& c : b) c = static_cast<char>(rng());
  WriteFile("tindrova.mp3", b);
}
void MakeRenamedWav(const Bytes&) {
  const Bytes wav = ReadFile(DataPath("short.wav"));
  ASSERT_GT(wav.size(), 44u) << "missing fixture " << DataPath("short.wav");
  WriteFile("tindrova.mp3", wav);
}
void MakeLongRenamedWav(const Bytes&) {
  // About a minute of PCM: lookalike frame headers all the way through.
  const Bytes wav = ReadFile(DataPath("short.wav"));
  ASSERT_GT(wav.size(), 44u) << "missing fixture " << DataPath("short.wav");
  Bytes b = wav;
  while (b.size() < 8u << 20) b.insert(b.end(), wav.begin() + 44, wav.end());
  WriteFile("tindrova.mp3", b);
}
void MakeOggLike(const Bytes&) {
  // An Ogg page header followed by Vorbis-looking noise.
  Bytes b(8000);
  std::mt19937 rng(777);
  for (char& c : b) c = static_cast<char>(rng());
  memcpy(b.data(), "OggS\0\2\0\0\0\0\0\0\0\0\x01vorbis", 21);
  WriteFile("tindrova.mp3", b);
}
void MakeUnreadable(const Bytes& good) {
  WriteFile("tindrova.mp3", good);
  chmod("tindrova.mp3", 0);
}

class OpenFailure : public MediaPlayerTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(OpenFailure, ReportsNamedErrorAndLeavesNothingOpen) {
  const BadFile& c = GetParam();
  if (c.make == MakeUnreadable && geteuid() == 0) GTEST_SKIP() << "root reads any file";
  c.make(short_);
  const int fdsBefore = OpenFdCount();
  {
    TMediaPlayer player;
    player.FileName = "tindrova.mp3";
    const Clock::time_point t0 = Clock::now();
    EXPECT_FALSE(player.Open());
    // Rejecting a file must not take as long as reading all of it through the decoder does.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 3.0);
    const std::string& text = player.ErrorText();
    EXPECT_EQ(text.rfind("tindrova.mp3: ", 0), 0u) << text;
    if (c.systemText) {
      EXPECT_NE(text.find(c.systemText), std::string::npos) << text;
    } else {
      EXPECT_GT(text.size(), strlen("tindrova.mp3: ") + 8) << "no reason given: " << text;
    }
    EXPECT_EQ(OpenFdCount(), fdsBefore) << "descriptor left open after failure";
    // Playing a player that failed to open must not start anything.
    player.Play();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(player.Position(), 0);
    EXPECT_EQ(player.Length(), 0);
  }
  EXPECT_EQ(OpenFdCount(), fdsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenFailure,
    ::testing::Values(BadFile{"Missing", MakeNothing, "not found in the current folder, "},
                      BadFile{"Directory", MakeDirectory, "Is a directory"},
                      BadFile{"Unreadable", MakeUnreadable, "Permission denied"},
                      BadFile{"Empty", MakeEmpty, nullptr},
                      BadFile{"RandomBytes", MakeRandom, nullptr},
                      BadFile{"RenamedWav", MakeRenamedWav, nullptr},
                      BadFile{"LongRenamedWav", MakeLongRenamedWav, nullptr},
                      BadFile{"RenamedOgg", MakeOggLike, nullptr}),
    [](const ::testing::TestParamInfo<BadFile>& i) { return std::string(i.param.label); });

// ---- Playback to the end -----------------------------------------------------------------------

// One file being played and what the poller saw of it.
struct Track {
  std::string label;
  bool mustOpen = true;
  bool unlinkAfterPlay = false;
  std::unique_ptr<TMediaPlayer> player;
  bool opened = false;
  int64_t openedLength = 0;
  int64_t last = 0;
  bool ended = false;
  double endSeconds = 0;
  int64_t finalLength = 0;
  int64_t worstLagFrames = 0;  // how far Position trailed wall time before the end
  std::string fault;           // first contract violation seen
};

Track MakeTrack(const char* label, const Bytes& data, bool mustOpen = true) {
  WriteFile(std::string(label) + ".mp3", data);
  Track k;
  k.label = label;
  k.mustOpen = mustOpen;
  return k;
}

// Writes the damaged variants of `good` into the current directory and returns them as tracks.
std::vector<Track> MakeDamagedTracks(const Bytes& good) {
  std::vector<Track> t;
  t.push_back(MakeTrack("intact", good));
  t.push_back(MakeTrack("tiny", ReadFile(DataPath("tiny.mp3"))));
  t.push_back(MakeTrack("cut1pct", Bytes(good.begin(), good.begin() + good.size() / 100), false));
  t.push_back(MakeTrack("cut50pct", Bytes(good.begin(), good.begin() + good.size() / 2)));
  {
    // Keep a frame header three quarters in, and drop its body.
    const long first = FirstFrame(good);
    size_t at = good.size() * 3 / 4;
    while (at + 4 < good.size() && !(good[at] == good[first] && good[at + 1] == good[first + 1]))
      ++at;
    t.push_back(
        MakeTrack("cutMidFrame", Bytes(good.begin(), good.begin() + static_cast<long>(at) + 6)));
  }
  {
    Bytes b = good;
    std::mt19937 rng(99);
    // 4 KiB of noise 40 % of the way in, more than the decoder's default resync search.
    for (size_t i = b.size() * 40 / 100; i < b.size() * 40 / 100 + 4096; ++i)
      b[i] = static_cast<char>(rng());
    t.push_back(MakeTrack("corruptMiddle", b));
  }
  {
    Bytes b = good;
    const Bytes frame = SilentFrame32kMono();
    for (int i = 0; i < 60; ++i) b.insert(b.end(), frame.begin(), frame.end());
    t.push_back(MakeTrack("formatChangeAtEnd", b));
  }
  {
    // An ID3v2 tag (all padding here) three times the size of the music, as a cover picture
    // might make it: still music, not a file of something else.
    const size_t body = good.size() * 3;
    Bytes b = {'I',
               'D',
               '3',
               3,
               0,
               0,
               static_cast<char>((body >> 21) & 0x7f),
               static_cast<char>((body >> 14) & 0x7f),
               static_cast<char>((body >> 7) & 0x7f),
               static_cast<char>(body & 0x7f)};
    b.resize(10 + body, 0);
    b.insert(b.end(), good.begin(), good.end());
    t.push_back(MakeTrack("bigId3Tag", b));
  }
  // Tags that a tagging tool leaves: a 2 MB cover in an APEv2 tag at the end, an ID3v2.4 tag
  // appended with its footer, and two ID3v2 tags in a row at the start.
  const std::string music = ToString(good);
  t.push_back(MakeTrack("apeTag2MB", ToBytes(music + mf::ApeTag(2 << 20))));
  t.push_back(MakeTrack("appendedId3v24", ToBytes(music + mf::Id3v2Tag(4, 300 << 10, true))));
  t.push_back(MakeTrack("twoId3v2AtStart",
                        ToBytes(mf::Id3v2Tag(3, 0) + mf::Id3v2Tag(4, 200 << 10) + music)));
  // No Xing/Info header: the length is estimated from the bytes. Whole; cut in a frame 60 % in; and
  // an underestimate, where 1 s at 128 kbit/s comes first and the 64 kbit/s music after it.
  const std::vector<std::string> frames = mf::MusicFrames(music);
  t.push_back(MakeTrack("noLengthHeader", ToBytes(mf::Join(frames))));
  t.push_back(MakeTrack("noLengthHeaderCut", ToBytes(mf::Join(frames, 0, frames.size() * 6 / 10) +
                                                     frames.back().substr(0, 100))));
  t.push_back(MakeTrack("noLengthHeaderTagged", ToBytes(mf::Join(frames) + mf::ApeTag(2 << 20) +
                                                        mf::Id3v2Tag(4, 100 << 10, true))));
  const std::vector<std::string> dense =
      mf::MusicFrames(ToString(ReadFile(DataPath("../../tindrova.mp3"))));
  t.push_back(MakeTrack("bitRateDrops", ToBytes(mf::Join(dense, 0, 38) + mf::Join(frames))));
  t.push_back(MakeTrack("deletedWhilePlaying", good));
  t.back().unlinkAfterPlay = true;
  return t;
}

// SDL's dummy device waits whole milliseconds between buffers (92 for a buffer of 92.9 ms), so
// it runs up to about 1 % fast; the silent clock keeps exact time.
double Pace(bool realTimeClock) { return realTimeClock ? 1.0 : 1.02; }

// Plays every track at once and polls the contract until all have ended (or time runs out). The
// position must never run ahead of wall time (at the device's pace): on the silent clock, nor
// on a device, whose buffer counts only once it has been played.
void PlayAll(std::vector<Track>& tracks, long rate, bool realTimeClock) {
  for (Track& k : tracks) {
    k.player.reset(new TMediaPlayer);
    k.player->FileName = k.label + ".mp3";
    k.opened = k.player->Open();
    if (k.mustOpen) {
      EXPECT_TRUE(k.opened) << k.label << ": " << k.player->ErrorText();
    }
    if (!k.opened) continue;
    k.openedLength = k.player->Length();
    EXPECT_GT(k.openedLength, 0) << k.label;
    EXPECT_EQ(k.player->Position(), 0) << k.label << ": position before Play";
  }
  const Clock::time_point start = Clock::now();
  for (Track& k : tracks) {
    if (!k.opened) continue;
    k.player->Play();
    if (k.unlinkAfterPlay) {
      EXPECT_EQ(unlink(k.player->FileName.c_str()), 0);
    }
  }
  const double settle = 0.3;  // keep watching ended tracks this long: they must stay equal
  const double timeout = 8.0;
  auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  for (;;) {
    bool busy = false;
    for (Track& k : tracks) {
      if (!k.opened) continue;
      // Sample the clock on both sides so scheduling noise cannot fake a lead or a lag.
      const double before = seconds();
      const int64_t pos = k.player->Position(), len = k.player->Length();
      const double after = seconds();
      if (k.ended) {
        if ((pos != k.finalLength || len != k.finalLength) && k.fault.empty())
          k.fault = "moved after the end: " + std::to_string(pos) + "/" + std::to_string(len);
        busy |= after < k.endSeconds + settle;
        continue;
      }
      busy = true;
      if (pos < k.last && k.fault.empty())
        k.fault = "went back from " + std::to_string(k.last) + " to " + std::to_string(pos);
      if (pos > len && k.fault.empty())
        k.fault = "position " + std::to_string(pos) + " beyond length " + std::to_string(len);
      if (pos > static_cast<int64_t>(after * rate * Pace(realTimeClock)) + 1 && k.fault.empty())
        k.fault = "ahead of the clock at " + std::to_string(after) + " s: " + std::to_string(pos);
      k.last = pos;
      if (pos == len) {
        k.ended = true;
        k.endSeconds = after;
        k.finalLength = len;
      } else {
        k.worstLagFrames = std::max(k.worstLagFrames, static_cast<int64_t>(before * rate) - pos);
      }
    }
    if (!busy || seconds() > timeout) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Checks what every track must satisfy once played, and closes it. Returns how many started.
// `loadLag` is how far a peer thread with the device's rhythm fell behind wall time meanwhile
// (SchedulingPeer): the lateness that the machine's load, not the player, accounts for.
int CheckEndedAndClose(std::vector<Track>& tracks, long rate, bool realTimeClock, double loadLag) {
  int started = 0;
  for (Track& k : tracks) {
    if (!k.opened) continue;
    ++started;
    SCOPED_TRACE(k.label);
    EXPECT_EQ(k.fault, "");
    EXPECT_TRUE(k.ended) << "still playing at " << k.player->Position() << "/"
                         << k.player->Length();
    if (!k.ended) continue;
    EXPECT_GT(k.finalLength, 0);
    const double duration = static_cast<double>(k.finalLength) / rate;
    // Real-time pacing, late at worst: the silent clock counts frames as they fall due, and a
    // device's buffer counts as played only when the device asks for the next one (the dummy
    // device takes a buffer every buffer's time), so the end never comes before the last sound.
    EXPECT_GE(k.endSeconds, duration / Pace(realTimeClock) - 0.005);
    EXPECT_LE(k.endSeconds, duration + 1.5 + 2 * loadLag)
        << "a peer thread fell " << loadLag << " s behind";
    EXPECT_LT(k.worstLagFrames, static_cast<int64_t>((0.5 + 2 * loadLag) * rate))
        << "fell behind wall time by over half a second more than twice a peer thread's " << loadLag
        << " s";
    k.player->Close();
    EXPECT_EQ(k.player->Position(), k.finalLength) << "Close changed the final position";
  }
  return started;
}

// Counts the silent-playback notices in captured stderr, checking each one's wording.
int SilentNotices(const std::string& err) {
  std::istringstream lines(err);
  std::string line;
  int notices = 0;
  while (std::getline(lines, line)) {
    if (line.find("playing silently") == std::string::npos) continue;
    ++notices;
    EXPECT_EQ(line.rfind("tindrova: no audio device (", 0), 0u) << line;
    EXPECT_GT(line.size(), strlen("tindrova: no audio device (); playing silently")) << line;
  }
  return notices;
}

// With no audio device every file, damaged or not, plays silently in real time to
// Position == Length, keeps Position below Length until then, and never moves afterwards.
TEST_F(MediaPlayerTest, SilentClockPlaysEveryFileToItsEnd) {
  setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  std::vector<Track> tracks = MakeDamagedTracks(short_);
  const int fdsBefore = OpenFdCount();

  ::testing::internal::CaptureStderr();
  SchedulingPeer peer;
  PlayAll(tracks, rate_, true);
  peer.Stop();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const int started = CheckEndedAndClose(tracks, rate_, true, peer.WorstLagSeconds());
  EXPECT_EQ(OpenFdCount(), fdsBefore) << "Close left descriptors open";
  EXPECT_EQ(SilentNotices(err), started) << "want one notice per Play:\n" << err;

  auto get = [&](const char* label) -> Track& {
    for (Track& k : tracks)
      if (k.label == label) return k;
    throw std::logic_error(label);
  };
  const Track& intact = get("intact");
  // A whole file plays exactly the length the scan promised; damaged copies play less.
  EXPECT_EQ(intact.finalLength, intact.openedLength);
  EXPECT_EQ(get("deletedWhilePlaying").finalLength, intact.finalLength);
  EXPECT_EQ(get("bigId3Tag").finalLength, intact.finalLength);
  EXPECT_LT(get("tiny").finalLength, intact.finalLength / 10);
  for (const char* cut : {"cut50pct", "cutMidFrame"}) {
    EXPECT_LT(get(cut).finalLength, intact.finalLength) << cut;
    EXPECT_GT(get(cut).finalLength, intact.finalLength / 3) << cut;
  }
  // Decoding picks up again after a damaged patch instead of stopping at it.
  EXPECT_GT(get("corruptMiddle").finalLength, intact.finalLength / 2);
  EXPECT_LT(get("corruptMiddle").finalLength, intact.finalLength);
  // The 32 kHz tail cannot go to an output opened at the file's rate (and the Info header does
  // not count it): the music before it plays whole, the tail not at all.
  EXPECT_EQ(get("formatChangeAtEnd").finalLength, intact.finalLength);
  // Tags at either end, however large, are skipped: the same music plays, exactly.
  for (const char* tagged : {"apeTag2MB", "appendedId3v24", "twoId3v2AtStart"}) {
    EXPECT_EQ(get(tagged).finalLength, intact.finalLength) << tagged;
    EXPECT_EQ(get(tagged).openedLength, intact.openedLength) << tagged;
  }
  // A header promises more than a cut file holds: Length came down to what played at the end.
  EXPECT_GT(get("cut50pct").openedLength, get("cut50pct").finalLength + rate_ / 2);
  // Without a length header the estimate is within a frame of what plays, cut or whole, and a
  // file that runs longer than estimated plays on (Length kept ahead of Position).
  const Track& plain = get("noLengthHeader");
  EXPECT_NEAR(plain.openedLength, plain.finalLength, 1152);
  EXPECT_GE(plain.finalLength, intact.finalLength);
  // Nothing caps the decoder there but the end of the music: the tags after it are not read as
  // music, nor counted in the estimate.
  EXPECT_EQ(get("noLengthHeaderTagged").finalLength, plain.finalLength);
  EXPECT_EQ(get("noLengthHeaderTagged").openedLength, plain.openedLength);
  const Track& cut = get("noLengthHeaderCut");
  EXPECT_NEAR(cut.openedLength, cut.finalLength, 1152);
  EXPECT_NEAR(cut.finalLength, plain.finalLength * 6 / 10, 2 * 1152);
  const Track& drops = get("bitRateDrops");
  EXPECT_LT(drops.openedLength + rate_, drops.finalLength);
  EXPECT_NEAR(drops.finalLength, plain.finalLength + 38 * 1152, 2 * 1152);
}

// Through a real (dummy) device: a file, and one shorter than a single device buffer, both end
// with Position == Length at their duration, never before (nor a position ahead of the time
// played), without falling back to the silent clock.
TEST_F(MediaPlayerTest, DevicePlaysToTheEnd) {
  const int fdsBefore = OpenFdCount();
  std::vector<Track> tracks;
  tracks.push_back(MakeTrack("intact", short_));
  tracks.push_back(MakeTrack("tiny", ReadFile(DataPath("tiny.mp3"))));
  ::testing::internal::CaptureStderr();
  SchedulingPeer peer;
  // The dummy driver opens one device at a time: play them one after the other.
  for (Track& k : tracks) {
    std::vector<Track> one;
    one.push_back(std::move(k));
    PlayAll(one, rate_, false);
    if (one[0].opened) one[0].player->Close();  // frees the device for the next one
    k = std::move(one[0]);
  }
  peer.Stop();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(SilentNotices(err), 0) << err;
  CheckEndedAndClose(tracks, rate_, false, peer.WorstLagSeconds());
  EXPECT_EQ(tracks[0].finalLength, tracks[0].openedLength);
  EXPECT_EQ(OpenFdCount(), fdsBefore);

  // Close released the audio subsystem: the next Play starts SDL audio afresh with the driver
  // now asked for, which does not exist.
  setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  TMediaPlayer player;
  player.FileName = "tiny.mp3";
  ASSERT_TRUE(player.Open()) << player.ErrorText();
  ::testing::internal::CaptureStderr();
  player.Play();
  player.Close();
  EXPECT_EQ(SilentNotices(::testing::internal::GetCapturedStderr()), 1);
}

// ---- Restart and close
// ---------------------------------------------------------------------------

// Polls until `done` holds or `seconds` pass; returns whether it held.
template <class Pred>
bool WaitUntil(Pred done, double seconds) {
  const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(seconds));
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Play while playing, and Play after the end, both start the music again from its beginning.
TEST_F(MediaPlayerTest, PlayAgainRestartsFromTheBeginning) {
  WriteFile("tindrova.mp3", short_);
  TMediaPlayer player;
  player.FileName = "tindrova.mp3";
  ASSERT_TRUE(player.Open()) << player.ErrorText();
  const int64_t length = player.Length();

  player.Play();
  ASSERT_TRUE(WaitUntil([&] { return player.Position() >= rate_ / 4; }, 3));
  const int64_t first = player.Position();
  player.Play();
  EXPECT_LT(player.Position(), first) << "second Play did not start from the beginning";
  EXPECT_EQ(player.Length(), length);
  // The whole file plays again, not just what was left of it.
  ASSERT_TRUE(WaitUntil([&] { return player.Position() == player.Length(); }, 6));
  EXPECT_EQ(player.Length(), length);

  player.Play();
  EXPECT_LT(player.Position(), player.Length()) << "Play after the end did not restart";
  EXPECT_EQ(player.Length(), length);
}

// Close stops at once, releases the file, freezes the counters and can be repeated; a closed
// player does not play; reopening starts over; destroying a playing player stops it cleanly.
TEST_F(MediaPlayerTest, CloseStopsEverything) {
  WriteFile("tindrova.mp3", short_);
  const int fdsBefore = OpenFdCount();
  auto player = std::make_unique<TMediaPlayer>();
  player->Close();  // closing a player that never opened is harmless
  player->FileName = "tindrova.mp3";
  ASSERT_TRUE(player->Open()) << player->ErrorText();
  EXPECT_EQ(OpenFdCount(), fdsBefore + 1);
  const int64_t length = player->Length();

  player->Play();
  ASSERT_TRUE(WaitUntil([&] { return player->Position() >= rate_ / 4; }, 3));
  const Clock::time_point t0 = Clock::now();
  player->Close();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 1.0);
  EXPECT_EQ(OpenFdCount(), fdsBefore);
  const int64_t frozen = player->Position();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(player->Position(), frozen);
  player->Close();
  player->Play();  // closed: nothing to play
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(player->Position(), frozen);

  ASSERT_TRUE(player->Open()) << player->ErrorText();
  EXPECT_EQ(player->Position(), 0);
  EXPECT_EQ(player->Length(), length);
  player->Play();
  ASSERT_TRUE(WaitUntil([&] { return player->Position() > 0; }, 3));
  player.reset();
  EXPECT_EQ(OpenFdCount(), fdsBefore);
}

// Pause holds Position where it is, on a device and on the silent clock alike; Resume goes on
// from there, so the music ends later by the time paused and Length comes out the same. Muting
// changes neither. A second Pause or a Resume without one changes nothing.
TEST_F(MediaPlayerTest, PauseHoldsThePositionAndResumeGoesOnFromIt) {
  WriteFile("tindrova.mp3", short_);
  for (const char* driver : {"dummy", "no_such_driver"}) {
    SCOPED_TRACE(driver);
    setenv("SDL_AUDIODRIVER", driver, 1);
    TMediaPlayer player;
    player.FileName = "tindrova.mp3";
    ASSERT_TRUE(player.Open()) << player.ErrorText();
    const int64_t length = player.Length();
    player.Resume();  // not paused: nothing
    ::testing::internal::CaptureStderr();
    SchedulingPeer peer;
    const Clock::time_point started = Clock::now();
    player.Play();
    player.SetMuted(true);
    EXPECT_TRUE(player.Muted());
    ASSERT_TRUE(WaitUntil([&] { return player.Position() >= rate_ / 2; }, 3));
    player.Pause();
    player.Pause();
    // a buffer in flight lands: then the position stands still for longer than a buffer lasts
    int64_t held = player.Position();
    Clock::time_point still = Clock::now();
    ASSERT_TRUE(WaitUntil(
        [&] {
          if (player.Position() != held) {
            held = player.Position();
            still = Clock::now();
          }
          return Clock::now() - still > std::chrono::milliseconds(250);
        },
        5))
        << "the music did not stop on Pause";
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(player.Position(), held) << "the music moved on while paused";
    EXPECT_LT(held, length);
    player.Resume();
    player.SetMuted(false);
    ASSERT_TRUE(WaitUntil([&] { return player.Position() > held; }, 2)) << "no music after Resume";
    ASSERT_TRUE(WaitUntil([&] { return player.Position() == player.Length(); }, 10));
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    peer.Stop();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(player.Length(), length) << "the music played whole";
    const double seconds = static_cast<double>(length) / rate_;
    EXPECT_GT(took, seconds + 0.7 - 0.1) << "the end did not wait for the pause";
    EXPECT_LT(took, seconds + 0.95 + 1.0 + 2 * peer.WorstLagSeconds())
        << "a peer thread fell " << peer.WorstLagSeconds() << " s behind";
    player.Close();
  }
}

// ---- A read of the tune that stalls ------------------------------------------------------------

// A decoder of a made-up stream whose every sample frame tells its own index (left: 1 + index
// mod 30000, right: 1 + index / 30000; silence is 0), and whose read blocks once it has given
// `stallAt` frames, until the test opens the gate: a file on a share that stops answering.
struct TGate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  bool blocked = false;    // a read is waiting at the gate
  bool destroyed = false;  // the decoder is gone
  int64_t produced = 0;    // frames handed out so far
  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    opened.notify_all();
  }
};

class TStallingDecoder final : public music::TMusicDecoder {
 public:
  TStallingDecoder(std::shared_ptr<TGate> gate, int64_t length, int64_t stallAt)
      : gate_(std::move(gate)), length_(length), stallAt_(stallAt) {
    rate_ = 44100;
    channels_ = 2;
  }
  ~TStallingDecoder() override {
    std::lock_guard<std::mutex> lock(gate_->mutex);
    gate_->destroyed = true;
  }
  int64_t LengthEstimate() override { return length_; }
  bool Rewind() override {
    at_ = 0;
    return true;
  }
  bool ScanLength(int64_t* samples, std::string*) override {
    *samples = length_;
    return true;
  }
  music::TDecodeStatus Decode(uint8_t* out, size_t bytes, size_t* done) override {
    *done = 0;
    if (at_ >= stallAt_) {
      std::unique_lock<std::mutex> lock(gate_->mutex);
      gate_->blocked = true;
      gate_->opened.wait(lock, [&] { return gate_->open; });
      gate_->blocked = false;
    }
    const int64_t frames = std::min<int64_t>(static_cast<int64_t>(bytes) / 4, length_ - at_);
    auto* samples = reinterpret_cast<int16_t*>(out);
    for (int64_t i = 0; i < frames; ++i) {
      samples[2 * i] = static_cast<int16_t>(1 + (at_ + i) % 30000);
      samples[2 * i + 1] = static_cast<int16_t>(1 + (at_ + i) / 30000);
    }
    at_ += frames;
    *done = static_cast<size_t>(frames) * 4;
    {
      std::lock_guard<std::mutex> lock(gate_->mutex);
      gate_->produced = at_;
    }
    return at_ >= length_ ? music::TDecodeStatus::Finished : music::TDecodeStatus::Data;
  }

 private:
  std::shared_ptr<TGate> gate_;
  int64_t length_, stallAt_, at_ = 0;
};

// What SDL's disk driver wrote, as the frame index of each sample frame (-1 for silence).
std::vector<int64_t> HeardFrames(const std::string& path) {
  const Bytes b = ReadFile(path);
  std::vector<int64_t> heard;
  for (size_t i = 0; i + 4 <= b.size(); i += 4) {
    int16_t l, r;
    memcpy(&l, b.data() + i, 2);
    memcpy(&r, b.data() + i + 2, 2);
    heard.push_back(l == 0 && r == 0 ? -1 : (l - 1) + static_cast<int64_t>(r - 1) * 30000);
  }
  return heard;
}

struct StallCase {
  const char* label;
  const char* driver;     // "disk": a device that writes what it plays to a file; or none
  bool closeDuringStall;  // close while the read still hangs, open the gate afterwards
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.label; }

class StalledRead : public MediaPlayerTest, public ::testing::WithParamInterface<StallCase> {};

// The read stalls 0.25 s into a 4 s stream (within what is decoded ahead at the start) and hangs
// for over a second: Position goes on by the clock
// meanwhile, Pause, Position and Close answer at once; once the read returns the music goes on
// from the clock's position (nothing old replayed, the stalled part skipped), and the stream ends
// when it would have. Closed during the stall, the player lets go at once and the read that
// returns later finds its decoder still there (AddressSanitizer watches), which is freed after.
TEST_P(StalledRead, IsAStallOfTheMusicOnly) {
  const StallCase& c = GetParam();
  setenv("SDL_AUDIODRIVER", c.driver, 1);
  const std::string heardPath = dir_ + "/heard.raw";
  setenv("SDL_DISKAUDIOFILE", heardPath.c_str(), 1);
  const long rate = 44100;
  const int64_t length = 4 * rate;
  auto gate = std::make_shared<TGate>();
  auto playback = std::make_unique<music::TMusicPlayback>();
  playback->SetEstimate(length);
  ::testing::internal::CaptureStderr();
  const Clock::time_point started = Clock::now();
  playback->Start(std::make_shared<TStallingDecoder>(gate, length, rate / 4));
  auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(gate->mutex);
        return gate->blocked;
      },
      3))
      << "the read never reached the stall";
  // the clock carries the music through the stall
  ASSERT_TRUE(WaitUntil([&] { return playback->Position() >= rate * 3 / 2; }, 4))
      << playback->Position();
  EXPECT_LT(playback->Position(), playback->Length());
  {
    std::lock_guard<std::mutex> lock(gate->mutex);
    EXPECT_TRUE(gate->blocked) << "the stall ended by itself";
  }
  if (c.closeDuringStall) {
    const Clock::time_point t0 = Clock::now();
    playback->Pause();
    playback->Position();
    playback.reset();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 1.0)
        << "closing waited for the read";
    {
      std::lock_guard<std::mutex> lock(gate->mutex);
      EXPECT_FALSE(gate->destroyed) << "the decoder was freed while a read was under way";
    }
    gate->Open();
    EXPECT_TRUE(WaitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(gate->mutex);
          return gate->destroyed;
        },
        3))
        << "the decoder was never freed";
    ::testing::internal::GetCapturedStderr();
    return;
  }
  const double openedAt = seconds();
  const int64_t positionAtOpen = playback->Position();
  gate->Open();
  ASSERT_TRUE(WaitUntil([&] { return playback->Position() == playback->Length(); }, 6));
  const double took = seconds();
  EXPECT_EQ(playback->Length(), length);
  ::testing::internal::GetCapturedStderr();
  // the stall cost the stall and nothing more: the end comes when the stream's length says
  EXPECT_GT(took, 4.0 - 0.05);
  EXPECT_LT(took, 4.0 + 0.7);
  playback.reset();
  if (std::string(c.driver) != "disk") return;
  // What the device played: the stream in order up to the stall, silence, then on from about the
  // clock's position when the read came back; never a frame twice, never one going back.
  const std::vector<int64_t> heard = HeardFrames(heardPath);
  ASSERT_GT(heard.size(), static_cast<size_t>(rate)) << "the disk driver wrote little";
  int64_t last = -1, jumps = 0, resumedAt = -1;
  for (size_t i = 0; i < heard.size(); ++i) {
    if (heard[i] < 0) continue;
    ASSERT_GT(heard[i], last) << "frame " << heard[i] << " after " << last << " at " << i;
    if (last >= 0 && heard[i] != last + 1) {
      ++jumps;
      resumedAt = heard[i];
    }
    last = heard[i];
  }
  EXPECT_EQ(last, length - 1) << "the stream's end was not heard";
  EXPECT_EQ(jumps, 1) << "want one skip, over the stall";
  // it picks up where the clock is, not where the read stopped (0.25 s)
  EXPECT_GE(resumedAt, positionAtOpen) << "opened at " << openedAt << " s";
  EXPECT_LT(resumedAt, positionAtOpen + rate * 7 / 10) << "opened at " << openedAt << " s";
}

INSTANTIATE_TEST_SUITE_P(
    Reads, StalledRead,
    ::testing::Values(StallCase{"DeviceReadReturns", "disk", false},
                      StallCase{"DeviceClosedDuringStall", "disk", true},
                      StallCase{"SilentClockReadReturns", "no_such_driver", false},
                      StallCase{"SilentClockClosedDuringStall", "no_such_driver", true}),
    [](const ::testing::TestParamInfo<StallCase>& i) { return std::string(i.param.label); });

}  // namespace
