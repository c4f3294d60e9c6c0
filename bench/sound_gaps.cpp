// Dropouts of the demo's music against a plain player's, measured in one run: for each sound
// server (a private PulseAudio, a private PipeWire through its PulseAudio layer) and each
// condition of the sound table (tests/sound_conditions.h), the demo (in a window on a private
// Xvfb) and bench/sound_peer (the same decoded samples, the same SDL buffer size) each play the
// same 4 s stretch of the tune on a fresh server, recorded from the sinks' monitors. Prints one
// markdown row per [server, condition]: the runs of digital silence in each recording (gaps), the
// tune missing from it (blocks not found, sound_compare.h: a player that goes silent for good has
// no gap but misses the rest), and whether the demo has no more gaps than the peer and misses
// no more of the tune (to within one 23 ms block; on the rows with a stall, the stall and 0.3 s
// around it are allowed: the demo goes on at its clock, a plain player where it stopped; on a
// server that hangs for good, the demo must end within a second of Escape).
// Usage: sound_gaps [RUNS [SERVER]] (pairs of runs per row, default 1; SERVER PulseAudio or
// PipeWire for that server's rows alone, default both).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

namespace fs = std::filesystem;

namespace {

struct Tally {
  int gaps = 0;
  double gapMs = 0, missingMs = 0, endSeconds = 0;
  double stallMs = 0;  // the stalls as they happened (ConditionRun::stallSeconds), all runs
  int failed = 0;      // runs that did not end with 0
};

void Add(Tally* t, const ConditionRun& run, const Sound& tune) {
  for (const Sound& s : run.recordings)
    for (double ms : s.Gaps()) {
      ++t->gaps;
      t->gapMs += ms;
    }
  t->missingMs += Compare(tune, run.recordings).MissingSeconds() * 1000;
  t->endSeconds = std::max(t->endSeconds, run.endSeconds);
  t->stallMs += run.stallSeconds * 1000;
  if (run.result.exitCode != 0 && run.endSeconds < 0) ++t->failed;
}

std::string Cell(const Tally& t, int runs, SoundCondition c) {
  char text[160];
  std::snprintf(text, sizeof text, "%.1f (%.0f ms) | %.0f ms", static_cast<double>(t.gaps) / runs,
                t.gapMs / runs, t.missingMs / runs);
  std::string cell = text;
  if (c == SoundCondition::FrozenForGood) {
    std::snprintf(text, sizeof text, "; ends %.2f s after asked", t.endSeconds);
    cell += text;
  }
  if (t.stallMs > 0) {
    std::snprintf(text, sizeof text, "; stalled %.0f ms", t.stallMs / runs);
    cell += text;
  }
  if (t.failed) cell += "; " + std::to_string(t.failed) + " run(s) did not end with 0";
  return cell;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const std::string only = argc > 2 ? argv[2] : "";
  if (!only.empty() && only != "PulseAudio" && only != "PipeWire")
    return std::fprintf(stderr, "usage: sound_gaps [RUNS [PulseAudio|PipeWire]]\n"), 2;
  const std::string root = MakeTempDir("soundgaps");
  const std::string stretch = music_fixtures::VerseStretch(ReadWholeFile(TINDROVA_TUNE));
  if (root.empty() || stretch.empty()) return std::fprintf(stderr, "sound_gaps: no tune\n"), 1;
  std::ofstream(root + "/tindrova.mp3", std::ios::binary) << stretch;
  std::string error;
  const Sound tune = DecodeTune(root + "/tindrova.mp3", &error);
  if (tune.samples.empty()) return std::fprintf(stderr, "sound_gaps: %s\n", error.c_str()), 1;
  XServer x("1024x768x24");
  if (x.display().empty()) return std::fprintf(stderr, "sound_gaps: %s\n", x.error().c_str()), 1;

  char when[64];
  const std::time_t now = std::time(nullptr);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  double load = 0;
  getloadavg(&load, 1);
  std::printf(
      "Dropouts, demo against a plain SDL player, %s, load average at start %.1f, %d run(s) of "
      "each "
      "per row; mean per run\n\n",
      when, load, runs);
  std::printf(
      "| server | condition | demo: gaps (silence) | demo: tune missing | peer: gaps (silence) | "
      "peer: tune missing | demo no worse |\n|---|---|---:|---:|---:|---:|---|\n");
  std::fflush(stdout);
  for (const bool pipewire : {false, true}) {
    if (!only.empty() && (only == "PipeWire") != pipewire) continue;
    for (SoundCondition c : AllSoundConditions()) {
      Tally demo, peer;
      for (int run = 0; run < runs; ++run)
        for (const bool isDemo : {true, false}) {
          const std::string dir = root + "/run";
          fs::remove_all(dir);
          fs::create_directories(dir + "/server");
          fs::copy_file(root + "/tindrova.mp3", dir + "/tindrova.mp3");
          std::unique_ptr<SoundServer> server;
          if (pipewire)
            server = std::make_unique<PipeWireServer>(dir + "/server");
          else
            server = std::make_unique<PulseServer>(dir + "/server");
          if (!server->ready()) {
            std::fprintf(stderr, "sound_gaps: %s\n", server->error().c_str());
            return 1;
          }
          SoundPlayer player;
          player.env = {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=pulseaudio",
                        "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="};
          if (isDemo) {
            player.program = TINDROVA_BINARY;
            player.args = {"-w", "--seed", "1"};
            player.askToEnd = [&x] {
              x.Tool("xdotool search --name '^Tindrova av Quop$' key --window %1 Escape");
            };
          } else {
            player.program = SOUND_PEER;
            player.args = {"tindrova.mp3"};
            player.askToEnd = [] {
              for (pid_t pid : ChildrenNamed("sound_peer")) kill(pid, SIGTERM);
            };
          }
          const ConditionRun r = PlayUnder(*server, c, dir, player, tune.rate);
          Add(isDemo ? &demo : &peer, r, tune);
          std::fprintf(stderr, ".");
        }
      // No more runs of silence, and no more of the tune lost (to within one compared block). A
      // stall may cost the demo the stall itself as it happened in its runs (it goes on at the
      // music's clock, where the peer goes on where it stopped, later), and 0.3 s around it.
      const double block = 1000.0 * Hearing::kBlock / tune.rate;
      const double allowed =
          std::max(peer.missingMs, demo.stallMs + (demo.stallMs > 0 ? runs * 300 : 0));
      // On a server that hangs for good the rest of the tune is lost to every player: there the
      // demo must end within a second of Escape.
      const bool better =
          demo.gaps <= peer.gaps && demo.failed == 0 &&
          (c == SoundCondition::FrozenForGood ? demo.endSeconds < 1.0
                                              : demo.missingMs <= allowed + block * runs);
      std::printf("| %s | %s | %s | %s | %s |\n", pipewire ? "PipeWire" : "PulseAudio", Name(c),
                  Cell(demo, runs, c).c_str(), Cell(peer, runs, c).c_str(), better ? "yes" : "no");
      std::fflush(stdout);
    }
  }
  std::fprintf(stderr, "\n");
  fs::remove_all(root);
  return 0;
}
