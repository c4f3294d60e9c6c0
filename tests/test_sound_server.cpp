// The demo on a real sound server that misbehaves under it: a private PulseAudio with null sinks
// (tests/pulse_server.h), frozen with SIGSTOP and thawed, a server slow to ask for more, a sink
// that goes away, a stream the server ends, a server killed and started anew. What the sinks play
// is recorded from their monitors and matched against the tune's own decoded samples. A stop
// signal must still end the demo within a second, the music must be heard again once the server
// answers or on the default device once the old one is lost (at the clock's position), and the
// music's end must still end the demo when the tune would. Run by CTest; skipped where PulseAudio
// is not installed or cannot start.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "music_fixtures.h"
#include "pulse_server.h"
#include "run_program.h"
#include "services/music/decoder.h"
#include "services/music/musicfile.h"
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

// The tune's samples as the demo decodes them (16-bit, interleaved stereo).
std::vector<int16_t> DecodeTune(const std::string& path) {
  music::TMusicFile file;
  std::string error;
  int openErrno = 0;
  std::vector<int16_t> out;
  if (!music::OpenMusicFile(path, &file, &error, &openErrno)) return out;
  {
    std::unique_ptr<music::TMusicDecoder> decoder = music::OpenMusicStream(file, &error);
    if (decoder && decoder->Channels() == 2 && decoder->Rewind()) {
      std::vector<uint8_t> chunk(1 << 16);
      for (;;) {
        size_t done = 0;
        const music::TDecodeStatus status = decoder->Decode(chunk.data(), chunk.size(), &done);
        const size_t at = out.size();
        out.resize(at + done / 2);
        std::memcpy(out.data() + at, chunk.data(), done / 2 * 2);
        if (status == music::TDecodeStatus::Finished) break;
      }
    }
  }
  music::CloseMusicFile(&file);
  return out;
}

// Where the recording was heard in the tune: for each recorded window of kWindow frames that is
// found exactly once in the tune, the recorded frame and the tune's frame.
struct THeard {
  int64_t recorded = 0, tune = 0;
};
constexpr int64_t kWindow = 32;

uint64_t WindowKey(const int16_t* frames) {
  uint64_t key = 1469598103934665603ull;
  for (int64_t i = 0; i < 2 * kWindow; ++i)
    key = (key ^ static_cast<uint16_t>(frames[i])) * 1099511628211ull;
  return key;
}

std::vector<THeard> MatchAgainstTune(const std::vector<int16_t>& recorded,
                                     const std::vector<int16_t>& tune) {
  std::unordered_map<uint64_t, int64_t> at;  // -1: not unique
  const int64_t tuneFrames = static_cast<int64_t>(tune.size() / 2);
  for (int64_t f = 0; f + kWindow <= tuneFrames; ++f) {
    const int16_t* w = tune.data() + 2 * f;
    if (std::all_of(w, w + 2 * kWindow, [](int16_t v) { return std::abs(v) < 64; }))
      continue;  // near silence
    auto it = at.find(WindowKey(w));
    if (it == at.end())
      at.emplace(WindowKey(w), f);
    else
      it->second = -1;
  }
  std::vector<THeard> heard;
  const int64_t frames = static_cast<int64_t>(recorded.size() / 2);
  for (int64_t f = 0; f + kWindow <= frames; f += 8) {
    auto it = at.find(WindowKey(recorded.data() + 2 * f));
    if (it != at.end() && it->second >= 0) heard.push_back({f, it->second});
  }
  return heard;
}

// What the matches say: the tune's frames heard first and last, how much of the tune was passed
// over in one go at most and in all, and whether any was heard again after something later.
struct THearing {
  int64_t first = -1, last = -1;
  int64_t longestSkip = 0, skipped = 0;
  bool replayed = false;
  size_t matches = 0;
};

THearing Summarise(const std::vector<THeard>& heard) {
  THearing h;
  h.matches = heard.size();
  if (heard.empty()) return h;
  h.first = heard.front().tune;
  h.last = heard.back().tune;
  for (size_t i = 1; i < heard.size(); ++i) {
    const int64_t tuneStep = heard[i].tune - heard[i - 1].tune;
    const int64_t recordedStep = heard[i].recorded - heard[i - 1].recorded;
    if (tuneStep <= 0) h.replayed = true;
    const int64_t skip =
        tuneStep - recordedStep;  // < 0: a gap in the sound, > 0: music passed over
    if (skip > 0) {
      h.skipped += skip;
      h.longestSkip = std::max(h.longestSkip, skip);
    }
  }
  return h;
}

std::string Describe(const THearing& h) {
  std::ostringstream s;
  s << h.matches << " matches, tune heard from " << h.first / 44100.0 << " s to "
    << h.last / 44100.0 << " s, longest skip " << h.longestSkip / 44100.0 << " s, skipped "
    << h.skipped / 44100.0 << " s, replayed " << h.replayed;
  return s.str();
}

// The lines starting with "tindrova:" in `err`.
std::vector<std::string> DemoLines(const std::string& err) {
  std::vector<std::string> lines;
  std::stringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("tindrova:", 0) == 0) lines.push_back(line);
  return lines;
}

class FrozenSoundServer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("sound");
    ASSERT_FALSE(dir_.empty());
    fs::create_directory(dir_ + "/server");
    // at the tune's rate: the recording is matched sample for sample
    server_ = std::make_unique<PulseServer>(dir_ + "/server", 44100);
    if (server_->missing()) GTEST_SKIP() << server_->error();
    ASSERT_TRUE(server_->ready()) << server_->error();
  }
  void TearDown() override {
    server_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A 6 s tune: the first 230 frames of the shipped one (music all through, no passage twice, so
  // that every stretch of it is found in one place).
  std::string SixSecondTune() {
    const std::vector<std::string> frames =
        music_fixtures::MusicFrames(ReadWholeFile(TINDROVA_TUNE));
    const std::string path = dir_ + "/six.mp3";
    std::ofstream(path, std::ios::binary) << music_fixtures::Join(frames, 0, 230);
    return path;
  }

  // Starts the demo headless on the private server with `music`.
  std::unique_ptr<BackgroundRun> StartDemo(const std::string& music,
                                           const std::vector<std::string>& args) {
    fs::copy_file(music, dir_ + "/tindrova.mp3", fs::copy_options::overwrite_existing);
    // Under the sanitizers: a device whose close outlasts its bound is left open on purpose, with
    // what libpulse keeps for it (as in the window tests).
    std::ofstream(dir_ + "/lsan.supp") << "leak:libdbus-1.so\nleak:libpulse.so\n";
    return std::make_unique<BackgroundRun>(
        TINDROVA_BINARY, args, dir_,
        std::vector<std::string>{
            "SDL_VIDEODRIVER=offscreen",
            "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=pulseaudio", server_->ClientEnv(),
            "LSAN_OPTIONS=suppressions=" + dir_ + "/lsan.supp:print_suppressions=0"},
        30);
  }

  std::string dir_;
  std::unique_ptr<PulseServer> server_;
};

int Signal(const std::string& name) { return name == "SIGINT" ? SIGINT : SIGTERM; }

class FrozenThenStopped : public FrozenSoundServer,
                          public ::testing::WithParamInterface<const char*> {};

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
  // 2 s of tune, up to 100 ms to the close. A server that freezes before the stream has really
  // started (before its second request) is waited for as one slow to start, for 3 s.
  EXPECT_GE(seconds, 1.8) << r.err;
  EXPECT_LE(seconds, 3.0 + 1.5) << r.err;
  const std::vector<std::string> lines = DemoLines(r.err);
  for (const std::string& line : lines)
    EXPECT_NE(line.find("sound"), std::string::npos) << "unexpected line: " << line;
  EXPECT_EQ(lines.size(), 1u) << r.err;
}

// How the server misbehaves while the 6 s tune plays, and what must then be heard.
struct Misbehaviour {
  const char* label;
  double recordFrom;  // seconds after the start the recorder attaches (0: before the demo)
  double freezeAt;    // seconds of the tune heard when the server is frozen (0: never) ...
  double freezeFor;   // ... for this long
  // What takes the demo's sound away, at `lossAt` seconds after the start: its sink unloaded (the
  // server moves the stream to the default sink), the server killed and a new one started.
  enum Loss { kNoLoss, kSinkUnloaded, kServerRestarted } loss;
  double lossAt;
};

void PrintTo(const Misbehaviour& m, std::ostream* os) { *os << m.label; }

class Misbehaving : public FrozenSoundServer, public ::testing::WithParamInterface<Misbehaviour> {};

// The whole tune is heard in order (nothing replayed), to its end, skipping only what fell into a
// stall, where the music goes on from the clock's position; the demo ends with the tune.
TEST_P(Misbehaving, TheMusicIsHeardToItsEndAndTheDemoEndsWithIt) {
  const Misbehaviour& m = GetParam();
  if (!OnPath("pactl") || !OnPath("parec"))
    GTEST_SKIP() << "pactl and parec are not installed (package pulseaudio-utils)";
  const std::string tunePath = SixSecondTune();
  const std::vector<int16_t> tune = DecodeTune(tunePath);
  ASSERT_GT(tune.size(), 2u * 44100 * 5) << "the test tune did not decode";
  const double tuneSeconds = static_cast<double>(tune.size() / 2) / 44100;
  const std::string sink = server_->Sink();
  std::string gone;
  if (m.loss == Misbehaviour::kSinkUnloaded) {
    // the demo plays on a sink of its own, which goes away; the other one is then the default
    int code = -1;
    const std::string loaded =
        server_->Ask({"load-module", "module-null-sink", "sink_name=gone", "rate=44100"}, &code);
    ASSERT_EQ(code, 0) << server_->Log();
    gone = loaded.substr(0, loaded.find_first_of("\r\n"));
    server_->Ask({"set-default-sink", "gone"}, &code);
    ASSERT_EQ(code, 0);
  }
  const std::string heardPath = dir_ + "/heard.raw";
  pid_t recorder = 0, goneRecorder = 0;
  double unrecorded = 0;  // seconds from stopping the old sink's recorder to its unload
  // the server killed; the first samples recorded on the new one
  Clock::time_point killed, recordingAgain;
  // a null sink with no recorder takes its samples in blocks of up to two seconds: the one the
  // demo starts on is recorded too, so that it plays in time
  if (!gone.empty()) goneRecorder = server_->Record(dir_ + "/gone.raw", 44100, 20, "gone");
  if (m.recordFrom == 0) recorder = server_->Record(heardPath, 44100, 20, sink);
  const auto launched = Clock::now();
  Clock::time_point started = launched;
  auto at = [&](double seconds) {
    std::this_thread::sleep_until(started + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(seconds)));
  };
  auto demo = StartDemo(tunePath, {"--window"});
  // the times below count from the demo's stream showing up on the server
  for (auto deadline = Clock::now() + std::chrono::seconds(15);
       server_->Ask({"list", "short", "sink-inputs"}).empty() && Clock::now() < deadline &&
       !demo->Done();)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  started = Clock::now();
  if (m.recordFrom > 0) {
    at(m.recordFrom);
    recorder = server_->Record(heardPath, 44100, 20, sink);
  }
  if (m.freezeAt > 0) {
    // once the stream has really started: `freezeAt` seconds of the tune heard (a null sink may
    // take the first buffer and ask for the next only seconds later, a wait the music's clock
    // counts as a stall)
    auto heardSeconds = [&] {
      const std::string bytes = ReadWholeFile(heardPath);
      size_t sounding = 0;
      for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        sounding += bytes.compare(i, 4, std::string(4, '\0')) != 0;
      return static_cast<double>(sounding) / 44100;
    };
    for (auto deadline = Clock::now() + std::chrono::seconds(15);
         heardSeconds() < m.freezeAt && Clock::now() < deadline && !demo->Done();)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(demo->Done()) << demo->Wait().err;
    started = Clock::now();
    server_->Freeze();
    at(m.freezeFor);
    server_->Thaw();
  }
  if (m.loss != Misbehaviour::kNoLoss) {
    at(m.lossAt);
    ASSERT_FALSE(demo->Done()) << demo->Wait().err;
  }
  if (m.loss == Misbehaviour::kSinkUnloaded) {
    const auto recorderStopped = Clock::now();
    StopProcess(goneRecorder);  // (the server would move it to the default sink's monitor)
    goneRecorder = 0;
    int code = -1;
    server_->Ask({"unload-module", gone}, &code);
    unrecorded = std::chrono::duration<double>(Clock::now() - recorderStopped).count();
    ASSERT_EQ(code, 0) << "cannot unload the demo's sink " << gone;
  } else if (m.loss == Misbehaviour::kServerRestarted) {
    // the server goes away under the demo and comes back empty a moment later; the recording
    // starts again on the new server's sink
    killed = Clock::now();
    ASSERT_TRUE(server_->Restart(false));
    StopProcess(recorder);
    fs::rename(heardPath, dir_ + "/heard-before.raw");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(server_->Restart()) << server_->error();
    recorder = server_->Record(heardPath, 44100, 20, sink);
    // the new sink's monitor sends once something plays on it
    for (auto deadline = Clock::now() + std::chrono::seconds(10);
         ReadWholeFile(heardPath).empty() && Clock::now() < deadline && !demo->Done();)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    recordingAgain = Clock::now();
  }
  const ProgramResult& r = demo->Wait();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const double sinceLaunch = std::chrono::duration<double>(Clock::now() - launched).count();
  std::this_thread::sleep_for(
      std::chrono::milliseconds(300));  // the last buffer reaches the monitor
  StopProcess(recorder);
  StopProcess(goneRecorder);
  const std::string bytes = ReadWholeFile(heardPath);
  std::vector<int16_t> recorded(bytes.size() / 2);
  std::memcpy(recorded.data(), bytes.data(), recorded.size() * 2);
  const std::vector<THeard> matches = MatchAgainstTune(recorded, tune);
  const THearing h = Summarise(matches);
  int loudest = 0;
  for (int16_t v : recorded) loudest = std::max(loudest, std::abs(static_cast<int>(v)));
  SCOPED_TRACE(Describe(h) + "; recorded " + std::to_string(recorded.size() / 2) +
               " frames, loudest " + std::to_string(loudest) + "\n" + r.err);
  EXPECT_EQ(r.exitCode, 0);
  // the tune's length from the stream's start, a slow first request of the server's, the close
  EXPECT_GE(sinceLaunch, tuneSeconds - 0.1);
  EXPECT_LE(seconds, tuneSeconds + 3.0 + m.freezeFor);
  ASSERT_GT(h.matches, 100u) << "no music heard";
  EXPECT_FALSE(h.replayed) << "music was heard again after later music";
  EXPECT_GT(h.last, static_cast<int64_t>((tuneSeconds - 0.25) * 44100))
      << "the tune's end was not heard";
  if (m.recordFrom == 0 && m.loss != Misbehaviour::kSinkUnloaded &&
      m.loss != Misbehaviour::kServerRestarted) {
    EXPECT_LT(h.first, 44100 / 4) << "the tune's start was not heard";
  }
  const std::vector<std::string> lines = DemoLines(r.err);
  if (m.freezeAt > 0) {
    // music is heard again after the thaw (the end, above), never more passed over than the stall
    EXPECT_LT(h.longestSkip, static_cast<int64_t>((m.freezeFor + 0.4) * 44100));
    EXPECT_LT(h.skipped - h.longestSkip, 44100 / 4);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("sound device stopped"), std::string::npos);
  } else if (m.loss == Misbehaviour::kServerRestarted) {
    // on the new server's default device from the clock's position on: what is first heard there
    // is where the old server stopped, and on by the time from then until it is heard (however
    // long the new server and the device took to start)
    const std::string beforeBytes = ReadWholeFile(dir_ + "/heard-before.raw");
    std::vector<int16_t> beforeRecorded(beforeBytes.size() / 2);
    std::memcpy(beforeRecorded.data(), beforeBytes.data(), beforeRecorded.size() * 2);
    const THearing before = Summarise(MatchAgainstTune(beforeRecorded, tune));
    SCOPED_TRACE("on the old server: " + Describe(before));
    ASSERT_FALSE(matches.empty());
    EXPECT_LT(before.first, 44100 / 4) << "the tune's start was not heard";
    const double away = std::chrono::duration<double>(recordingAgain - killed).count() +
                        static_cast<double>(matches.front().recorded) / 44100;  // until heard again
    const int64_t expected = before.last + static_cast<int64_t>(away * 44100);
    EXPECT_LT(std::abs(h.first - expected), 44100 / 2)
        << "heard again at " << h.first / 44100.0 << " s into the tune, " << away
        << " s after the server went at " << before.last / 44100.0 << " s";
    EXPECT_LT(h.longestSkip, 44100 / 5);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("the sound device was lost; the music goes on on the default device"),
              std::string::npos);
  } else {
    if (m.loss == Misbehaviour::kSinkUnloaded) {
      // the server moves the stream to the default sink: the tune heard from its start on the
      // sink that went, and on from there on the default one
      const std::string goneBytes = ReadWholeFile(dir_ + "/gone.raw");
      std::vector<int16_t> goneRecorded(goneBytes.size() / 2);
      std::memcpy(goneRecorded.data(), goneBytes.data(), goneRecorded.size() * 2);
      const THearing before = Summarise(MatchAgainstTune(goneRecorded, tune));
      SCOPED_TRACE("on the sink that went: " + Describe(before));
      EXPECT_LT(before.first, 44100 / 4) << "the tune's start was not heard";
      EXPECT_GT(h.first, before.last - 44100 / 5) << "music was heard again after the move";
      // (what played between the old sink's recorder stopping and its unload is not recorded)
      EXPECT_LT(h.first, before.last + static_cast<int64_t>((unrecorded + 0.2) * 44100))
          << "music was passed over in the move";
    }
    // a server merely slow to ask again is waited for, a stream the server moves to another sink
    // plays on there: nothing passed over (but what the old sink held), nothing said
    EXPECT_LT(h.longestSkip, 44100 / 5);
    EXPECT_TRUE(lines.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Misbehaving,
    ::testing::Values(
        // a null sink with no recorder asks again only after up to two seconds
        Misbehaviour{"SlowToAskAgain", 1.0, 0, 0, Misbehaviour::kNoLoss, 0},
        Misbehaviour{"Healthy", 0, 0, 0, Misbehaviour::kNoLoss, 0},
        Misbehaviour{"FrozenForTwoSeconds", 0, 1.5, 2.0, Misbehaviour::kNoLoss, 0},
        // the sink the demo plays on goes away (headphones unplugged)
        Misbehaviour{"SinkUnloaded", 0, 0, 0, Misbehaviour::kSinkUnloaded, 2.0},
        // the server goes away and a new one starts
        Misbehaviour{"ServerRestarted", 0, 0, 0, Misbehaviour::kServerRestarted, 2.0}),
    [](const ::testing::TestParamInfo<Misbehaviour>& i) { return std::string(i.param.label); });

}  // namespace
