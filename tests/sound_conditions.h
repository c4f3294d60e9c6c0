// Test helper: one player (the demo, or a plain peer) playing a short tune through a private sound
// server under one of the conditions a desktop puts a player in (other clients recording, the
// stream moved, the sink suspended, a loopback, a busy machine, a server that hangs), recorded
// from the null sinks' monitors. Used by the sound table and the dropout benchmark; the caller
// compares the recordings with the decoded tune (sound_compare.h).
#pragma once
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pulse_server.h"
#include "run_program.h"
#include "sound_compare.h"
#include "xserver.h"

enum class SoundCondition {
  Nothing,
  RecorderBeforeStart,  // a 5 ms recorder on the sink's monitor from before the player starts
  RecorderAfterStart,   // the same, started while the tune plays
  PeakMeter,            // a volume meter's kind of stream: 25 Hz mono float, 4-byte fragments
  MoveStream,           // the player's stream moved to another sink while it plays
  ChangeDefaultSink,    // another sink made the default while it plays
  SuspendSink,          // the sink suspended for 1 s, then resumed
  Loopback,             // the player's sink reaches the recorded one through a 200 ms loopback
  BusyLoops,            // two busy loops beside the player, from before it starts
  FrozenServer,         // the server stopped (SIGSTOP) for 2 s, then continued
  FrozenForGood,        // the server stopped and never continued: the player is asked to end
};

inline const char* Name(SoundCondition c) {
  switch (c) {
    case SoundCondition::Nothing:
      return "Nothing";
    case SoundCondition::RecorderBeforeStart:
      return "LowLatencyRecorderBeforeStart";
    case SoundCondition::RecorderAfterStart:
      return "LowLatencyRecorderAfterStart";
    case SoundCondition::PeakMeter:
      return "VolumeMeterPeakStream";
    case SoundCondition::MoveStream:
      return "StreamMovedToAnotherSink";
    case SoundCondition::ChangeDefaultSink:
      return "DefaultSinkChanged";
    case SoundCondition::SuspendSink:
      return "SinkSuspendedForOneSecond";
    case SoundCondition::Loopback:
      return "LoopbackSinkWith200msLatency";
    case SoundCondition::BusyLoops:
      return "TwoBusyLoops";
    case SoundCondition::FrozenServer:
      return "ServerFrozenForTwoSeconds";
    case SoundCondition::FrozenForGood:
      return "ServerFrozenForGood";
  }
  return "?";
}

inline const std::vector<SoundCondition>& AllSoundConditions() {
  static const std::vector<SoundCondition> all{SoundCondition::Nothing,
                                               SoundCondition::RecorderBeforeStart,
                                               SoundCondition::RecorderAfterStart,
                                               SoundCondition::PeakMeter,
                                               SoundCondition::MoveStream,
                                               SoundCondition::ChangeDefaultSink,
                                               SoundCondition::SuspendSink,
                                               SoundCondition::Loopback,
                                               SoundCondition::BusyLoops,
                                               SoundCondition::FrozenServer,
                                               SoundCondition::FrozenForGood};
  return all;
}

// One run of a player under a condition.
struct ConditionRun {
  ProgramResult result;
  // the recorded sink's monitor, then the other sink's if any, then one started at a suspend
  std::vector<Sound> recordings;
  double endSeconds = -1;  // FrozenForGood: from the request to end to the player's exit
  // The stall as it happened (s): from the start of the action that stops the sound to the end of
  // the one that lets it go on (a loaded machine takes a while to start `pactl`); 0 without one.
  double stallSeconds = 0;
  std::string notes;  // what the condition did, for failure messages
};

// The player: a program, its arguments and environment, and how to ask it to end (for
// FrozenForGood); run in `dir`, where the tune is.
struct SoundPlayer {
  std::string program;
  std::vector<std::string> args, env;
  std::function<void()> askToEnd;
  double timeLimit = 30;
};

// Runs `player` under condition `c` on `server`, recording at `rate` into files in `dir`. The
// condition's action comes `actAfter` seconds after the first sound is recorded (or 10 s after
// the start when none comes).
inline ConditionRun PlayUnder(SoundServer& server, SoundCondition c, const std::string& dir,
                              const SoundPlayer& player, long rate, double actAfter = 1.0) {
  using Clock = std::chrono::steady_clock;
  auto sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
  ConditionRun run;
  std::vector<pid_t> tools;  // stopped at the end
  std::vector<std::string> sinks{server.Sink()};
  auto ask = [&](const std::vector<std::string>& args) {
    int code = -1;
    const std::string out = server.Ask(args, &code);
    run.notes += "pactl";
    for (const std::string& a : args) run.notes += " " + a;
    run.notes += " -> " + std::to_string(code) + "\n";
    return out;
  };
  auto lowLatencyRecorder = [&] {
    tools.push_back(server.StartTool(
        {"parec", "-d", server.Sink() + ".monitor", "--latency-msec=5"}, "/dev/null"));
  };
  switch (c) {
    case SoundCondition::MoveStream:
    case SoundCondition::ChangeDefaultSink:
      ask({"load-module", "module-null-sink", "sink_name=tindrova_other", "rate=48000"});
      sinks.push_back("tindrova_other");
      break;
    case SoundCondition::Loopback:
      ask({"load-module", "module-null-sink", "sink_name=tindrova_loop", "rate=48000"});
      ask({"load-module", "module-loopback", "source=tindrova_loop.monitor",
           "sink=" + server.Sink(), "latency_msec=200"});
      ask({"set-default-sink", "tindrova_loop"});
      break;
    case SoundCondition::RecorderBeforeStart:
      lowLatencyRecorder();
      break;
    case SoundCondition::PeakMeter:
      tools.push_back(
          server.StartTool({"parec", "-d", server.Sink() + ".monitor", "--raw",
                            "--format=float32le", "--channels=1", "--rate=25", "--latency=4"},
                           "/dev/null"));
      break;
    case SoundCondition::BusyLoops:
      for (int i = 0; i < 2; ++i)
        tools.push_back(Spawn({"sh", "-c", "while :; do :; done"}, {}, dir, "/dev/null"));
      break;
    default:
      break;
  }
  std::vector<pid_t> recorders;
  std::vector<std::string> heard;  // the recordings' files
  auto record = [&](const std::string& sink) {
    heard.push_back(dir + "/heard-" + std::to_string(heard.size()) + ".raw");
    recorders.push_back(server.Record(heard.back(), rate, 50, sink));
  };
  for (const std::string& sink : sinks) record(sink);
  // the recorders are connected once the sinks' samples reach them (a busy machine takes a while)
  for (int i = 0; i < 300; ++i) {
    bool all = true;
    for (const std::string& file : heard) all &= ReadWholeFile(file).size() > 0;
    if (all) break;
    sleep(0.01);
  }
  sleep(0.2);

  std::vector<std::string> env = server.Env();
  env.insert(env.end(), player.env.begin(), player.env.end());
  {
    BackgroundRun play(player.program, player.args, dir, env, player.timeLimit);
    // the condition comes `actAfter` into the tune as heard (a loaded machine starts slowly)
    auto sounding = [&] {
      for (const std::string& file : heard)
        if (ReadWholeFile(file).find_first_not_of('\0') != std::string::npos) return true;
      return false;
    };
    const auto launched = Clock::now();
    while (!play.Done() && !sounding() && Clock::now() - launched < std::chrono::seconds(10))
      sleep(0.02);
    const auto started = Clock::now();
    while (!play.Done() && Clock::now() - started < std::chrono::duration<double>(actAfter))
      sleep(0.01);
    switch (c) {
      case SoundCondition::RecorderAfterStart:
        lowLatencyRecorder();
        break;
      case SoundCondition::MoveStream: {
        // the player's stream: the only one playing
        std::string line = ask({"list", "short", "sink-inputs"});
        ask({"move-sink-input", line.substr(0, line.find_first_of(" \t")), "tindrova_other"});
        break;
      }
      case SoundCondition::ChangeDefaultSink:
        ask({"set-default-sink", "tindrova_other"});
        break;
      case SoundCondition::SuspendSink: {
        const auto from = Clock::now();
        ask({"suspend-sink", server.Sink(), "1"});
        // a server whose recorder goes deaf at the suspend gets a second one; a block is heard
        // when either recording has it
        if (!server.RecorderOutlivesSuspend()) record(server.Sink());
        sleep(1.0);
        ask({"suspend-sink", server.Sink(), "0"});
        run.stallSeconds = std::chrono::duration<double>(Clock::now() - from).count();
        break;
      }
      case SoundCondition::FrozenServer: {
        const auto from = Clock::now();
        server.Freeze();
        sleep(2.0);
        server.Thaw();
        run.stallSeconds = std::chrono::duration<double>(Clock::now() - from).count();
        break;
      }
      case SoundCondition::FrozenForGood: {
        server.Freeze();
        sleep(1.0);
        const auto asked = Clock::now();
        if (player.askToEnd) player.askToEnd();
        run.endSeconds = play.SecondsAfter(asked);
        server.Thaw();  // what the recorders hold can come out now
        break;
      }
      default:
        break;
    }
    run.result = play.Wait();
  }
  sleep(0.6);  // the tune's end reaches the recordings
  for (pid_t pid : recorders) StopProcess(pid);
  for (pid_t pid : tools) StopProcess(pid);
  for (const std::string& file : heard) run.recordings.push_back(ReadRecording(file, rate));
  return run;
}
