// The demo's music end to end, as a table of [sound server, condition] rows: the real program in
// a window on a private Xvfb plays a 4 s stretch of the tune through a private PulseAudio, or a
// private PipeWire through its PulseAudio layer, while the condition happens (sound_conditions.h);
// the null sinks' monitors are recorded. The recording must hold the decoded tune block by block
// except within the stall the condition makes (where the server itself spoils every player's
// sound, the row says so and the demo may lose no more than a plain player run in the same row),
// and the demo must end with the tune, with 0; on a server that hangs for good, Escape must still
// end it within a second. Run by CTest (label realtime); a row skips only where its server, Xvfb
// or xdotool is missing or cannot start.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "music_fixtures.h"
#include "pipewire_server.h"
#include "pulse_server.h"
#include "sound_compare.h"
#include "sound_conditions.h"
#include "xserver.h"

#ifndef TINDROVA_TUNE
#error "TINDROVA_TUNE must point at the shipped tindrova.mp3"
#endif
#ifndef SOUND_PEER
#error "SOUND_PEER must point at the plain SDL player (bench/sound_peer.cpp)"
#endif

namespace fs = std::filesystem;

namespace {

enum class ServerKind { PulseAudio, PipeWire };

struct Row {
  ServerKind server;
  SoundCondition condition;
  // The server itself spoils what any player sounds like here: the demo is held to a plain
  // player's (bench/sound_peer) loss in the same row, plus one device buffer, instead of to the
  // tune.
  bool againstPeer = false;
};

std::vector<Row> AllRows() {
  std::vector<Row> rows;
  for (ServerKind s : {ServerKind::PulseAudio, ServerKind::PipeWire})
    for (SoundCondition c : AllSoundConditions()) {
      // PipeWire 0.3.65 with WirePlumber 0.4.13 spoils two rows for every player. It leaves one
      // of a playing stream's two links to a suspended sink paused when the sink starts again at
      // once (it has a stream): from then on the sink plays that stream's left channel only, on
      // an ALSA sink as on a null one, while a stream opened afterwards plays both. And when a
      // low-latency recorder joins, the sink skips 15-40 ms of the playing stream (pacat's as
      // the demo's; heard alike by pw-record and parec), which breaks a compared block now and
      // then. Nothing of either reaches the player through SDL, so no player can mend them; there
      // the demo must lose no more than a plain one.
      const bool againstPeer =
          s == ServerKind::PipeWire &&
          (c == SoundCondition::SuspendSink || c == SoundCondition::RecorderAfterStart);
      rows.push_back({s, c, againstPeer});
    }
  return rows;
}

// From the start of `h`'s first missing run to the end of its last (s): the window all that was
// lost lies in. One window, not the runs one by one: the server itself may lose a block as the
// condition comes (a plain player loses it too, BENCHMARKS.md) a little before the stall, and a
// block found within a stall may be a passage that sounds like one played elsewhere.
double LossWindow(const Hearing& h) {
  if (h.missing.empty()) return 0;
  return h.missing.back().at + h.missing.back().seconds - h.missing.front().at;
}

class SoundTable : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (packages xvfb, xdotool)";
    dir_ = MakeTempDir("soundtable");
    ASSERT_FALSE(dir_.empty());
    fs::create_directories(dir_ + "/server");
    if (GetParam().server == ServerKind::PulseAudio)
      server_ = std::make_unique<PulseServer>(dir_ + "/server");
    else
      server_ = std::make_unique<PipeWireServer>(dir_ + "/server");
    if (server_->missing()) GTEST_SKIP() << server_->error();
    ASSERT_TRUE(server_->ready()) << "our own sound server does not start: " << server_->error();
    x_ = std::make_unique<XServer>("1024x768x24");
    ASSERT_FALSE(x_->display().empty()) << x_->error();
  }
  void TearDown() override {
    server_.reset();
    x_.reset();
    if (dir_.empty()) return;
    if (HasFailure())
      std::printf("recordings and logs kept in %s\n", dir_.c_str());
    else
      fs::remove_all(dir_);
  }

  std::string dir_;
  std::unique_ptr<SoundServer> server_;
  std::unique_ptr<XServer> x_;
};

TEST_P(SoundTable, PlaysTheWholeTune) {
  const SoundCondition condition = GetParam().condition;
  const std::string stretch = music_fixtures::VerseStretch(ReadWholeFile(TINDROVA_TUNE));
  ASSERT_FALSE(stretch.empty());
  WriteWholeFile(dir_ + "/tindrova.mp3", stretch);
  std::string error;
  const Sound tune = DecodeTune(dir_ + "/tindrova.mp3", &error);
  ASSERT_GT(tune.Frames(), 0u) << error;

  // Under the sanitizers: SDL's PulseAudio thread leaves a sink query of libpulse's unfreed when
  // the sinks change under it (a recorder, a moved stream), and a device whose close outlasts
  // its bound is left open on purpose (as in the window and sound-server tests).
  WriteWholeFile(dir_ + "/lsan.supp", "leak:libdbus-1.so\nleak:libpulse.so\n");
  SoundPlayer demo;
  demo.program = TINDROVA_BINARY;
  demo.args = {"-w", "--seed", "1"};
  demo.env = {"DISPLAY=" + x_->display(), "SDL_AUDIODRIVER=pulseaudio",
              "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY=",
              "LSAN_OPTIONS=suppressions=" + dir_ + "/lsan.supp:print_suppressions=0"};
  demo.askToEnd = [this] {
    x_->Tool("xdotool search --name '^Tindrova av Quop$' key --window %1 Escape");
  };
  const ConditionRun run = PlayUnder(*server_, condition, dir_, demo, tune.rate);
  const ProgramResult& r = run.result;
  const Hearing heard = Compare(tune, run.recordings);
  std::string silences;
  for (const Sound& s : run.recordings) {
    silences += "recorded " + std::to_string(s.Seconds()) + " s, digital silence within it:";
    for (double ms : s.Gaps()) silences += " " + std::to_string(static_cast<int>(ms)) + " ms";
    silences += "\n";
  }
  const std::string story = heard.Describe() + "\n" + silences + run.notes + "stalled for " +
                            std::to_string(run.stallSeconds) + " s\nthe demo said:\n" + r.err;
  std::printf("%s", silences.c_str());
  std::printf("%s: %s; ran %.2f s for a %.2f s tune; stalled %.2f s\n", Name(condition),
              heard.Describe().c_str(), r.seconds, tune.Seconds(), run.stallSeconds);

  EXPECT_FALSE(r.timedOut) << story;
  EXPECT_EQ(r.exitCode, 0) << story;
  ASSERT_GT(heard.loud, 100u) << "the tune stretch is too quiet to judge";
  if (condition == SoundCondition::FrozenForGood) {
    EXPECT_LT(run.endSeconds, 1.0) << "Escape on a hung sound server\n" << story;
    // what came before the server hung was heard whole; after it nothing can be
    ASSERT_LE(heard.missing.size(), 1u) << story;
    EXPECT_GT(heard.heard, 20u) << story;
    if (!heard.missing.empty()) {
      EXPECT_GE(heard.missing[0].at + heard.missing[0].seconds, tune.Seconds() - 0.1) << story;
    }
    return;
  }
  // the stall as it happened in this run: on a loaded machine starting `pactl` takes a while,
  // and the sink stays suspended (the server stopped) meanwhile
  const double stall = run.stallSeconds;
  // the demo ends with the tune: its length, the stall, and the start-up (window, device; up to
  // 2.5 s on a machine with ten runnable tasks a core)
  EXPECT_GE(r.seconds, tune.Seconds()) << story;
  EXPECT_LE(r.seconds, tune.Seconds() + stall + 3.0) << story;
  // every block of the tune, but for those the stall took (and the device buffer or two around
  // it); a stream taken from one sink to another may lose what the old sink still held (one
  // device buffer, 93 ms, and a block)
  const bool moved =
      condition == SoundCondition::MoveStream || condition == SoundCondition::ChangeDefaultSink;
  if (GetParam().againstPeer) {
    // the plain player on a server of its own under the same condition
    const std::string peerDir = dir_ + "/peer";
    fs::create_directories(peerDir + "/server");
    WriteWholeFile(peerDir + "/tindrova.mp3", stretch);
    PipeWireServer peerServer(peerDir + "/server");
    ASSERT_TRUE(peerServer.ready())
        << "our own sound server does not start: " << peerServer.error();
    SoundPlayer peer;
    peer.program = SOUND_PEER;
    peer.args = {"tindrova.mp3"};
    peer.env = {"SDL_AUDIODRIVER=pulseaudio"};
    const ConditionRun peerRun = PlayUnder(peerServer, condition, peerDir, peer, tune.rate);
    const Hearing peerHeard = Compare(tune, peerRun.recordings);
    std::printf("the plain player: %s\n", peerHeard.Describe().c_str());
    ASSERT_EQ(peerRun.result.exitCode, 0) << peerRun.result.err;
    ASSERT_GT(peerHeard.heard, 20u) << "the plain player was not heard\n" << peerRun.notes;
    EXPECT_LE(heard.MissingSeconds(), PlainPlayerBound(peerHeard, tune.rate))
        << "the plain player: " << peerHeard.Describe() << "\n"
        << story;
  } else if (stall > 0 || moved) {
    EXPECT_LE(LossWindow(heard), moved ? 0.12 : stall + 0.3) << story;
  } else {
    EXPECT_TRUE(heard.missing.empty()) << story;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SoundTable, ::testing::ValuesIn(AllRows()), [](const auto& info) {
  return std::string(info.param.server == ServerKind::PulseAudio ? "PulseAudio_" : "PipeWire_") +
         Name(info.param.condition) + (info.param.againstPeer ? "_NoWorseThanAPlainPlayer" : "");
});

}  // namespace
