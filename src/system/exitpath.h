// System room. The ways out of the program: the exit routines (run last registered first, then the
// signal watcher told and the video system shut down, which gives a switched display mode back),
// the immediate exit through them, and the one fatal path every failure the program cannot go on
// from takes. Main thread, except where a function says otherwise.
#pragma once
#include <cstdint>
#include <string>

// From now on the exit leaves the audio system alone: a sound device whose server stopped
// answering is never closed, since closing it would wait for that server. Any thread.
void LeaveAudioOpenAtExit();

// Registers a routine the exit runs (last registered first).
void AddExitRoutine(void (*routine)());
// Runs the exit routines and gives the display back without exiting (the normal end).
void RunExitRoutines();
// Runs the exit routines, gives the display back, flushes the standard streams and exits with
// `code`.
[[noreturn]] void ExitProgram(int code);

// A box the fatal path shows: its text and caption (Windows-1252) and the box type of the form
// layer's MessageBoxA (MB_* flags).
struct TFatalBox {
  const char* Text;
  const char* Caption;
  uint32_t Type;
};
// Who shows a fatal box: the form layer installs its message box here once it has a display.
// Until then, and when null, a fatal box is only its stderr line.
void SetFatalBoxShower(void (*show)(const TFatalBox& box));

// Ends the program after a failure it cannot go on from: prints "tindrova: <words>" as one line
// on stderr, shows `box` when one is given and a shower is installed, gives the cursor back and
// exits with `code` through the exit routines (which give the display mode back). Every fatal
// path of the program goes through here. A second call while the first is still under way (from
// an exit routine, a box, another thread) prints nothing and ends the process at once with the
// first call's code. Any thread.
[[noreturn]] void FatalError(int code, const std::string& words, const TFatalBox* box = nullptr);
