// System room. The exit routines, the immediate exit and the fatal path, on SDL (its shut-down
// gives a switched display mode and the cursor back). Main thread; FatalError's guard, any thread.
#include "system/exitpath.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "system/signals.h"

namespace {
// Routines the exit runs, last registered first; main thread.
std::vector<void (*)()> g_exitRoutines;
// Shows a fatal box; installed by the form layer, null until then. Main thread.
void (*g_boxShower)(const TFatalBox&) = nullptr;
// True once a sound device was given up on; the shut-down then skips the audio system. Set by the
// music's playback (main thread), read by the exit.
std::atomic<bool> g_leaveAudio{false};
// The exit code of the fatal path under way, or -1 while none is. Set once by the first
// FatalError, from whichever thread; read by any later one.
std::atomic<int> g_fatalCode{-1};
}  // namespace

void LeaveAudioOpenAtExit() { g_leaveAudio.store(true); }

void AddExitRoutine(void (*routine)()) { g_exitRoutines.push_back(routine); }

void RunExitRoutines() {
  while (!g_exitRoutines.empty()) {
    void (*routine)() = g_exitRoutines.back();
    g_exitRoutines.pop_back();
    routine();
  }
  StopSignalEvents();
  if (g_leaveAudio.load()) {
    // everything but the audio, whose shut-down would wait on a sound server that no longer
    // answers; the display mode is given back all the same
    SDL_QuitSubSystem(SDL_INIT_EVERYTHING & ~SDL_INIT_AUDIO);
  } else {
    SDL_Quit();  // gives a switched display mode back
  }
}

void ExitProgram(int code) {
  RunExitRoutines();
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

void SetFatalBoxShower(void (*show)(const TFatalBox& box)) { g_boxShower = show; }

void FatalError(int code, const std::string& words, const TFatalBox* box) {
  int none = -1;
  if (!g_fatalCode.compare_exchange_strong(none, code)) {
    // A failure while the first is being dealt with (an exit routine's, another thread's): the
    // first one's line stands and its exit routines are already running; leave at once.
    std::_Exit(none);
  }
  std::fprintf(stderr, "tindrova: %s\n", words.c_str());
  std::fflush(stderr);
  if (box && g_boxShower) g_boxShower(*box);
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(SDL_ENABLE);
  ExitProgram(code);
}
