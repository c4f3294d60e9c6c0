// System room. The stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT: one list for the demo and the
// offline renderer) and the child process a message box runs in. The program entry installs the
// demo's handling, the offline renderer its own; the form layer's message boxes, the black second
// of start-up and the exit routines ask about them. SIGPIPE is decided once, in streams.h. Includes
// no SDL header.
#pragma once
#include <cstdint>

// Catches SIGINT, SIGTERM, SIGHUP and SIGQUIT unless they were ignored when the program started
// (nohup, background jobs of a script). A caught signal asks the demo to end: the main form
// closes as by its close button, a box on screen goes as by its Escape button, the black second
// after the mode switch is cut short. Call once, before the demo starts and before any thread
// exists.
void InstallSignalHandling();

// The first termination signal received, or 0. Any thread.
int PendingSignal();

// The offline renderer's handling: catches the same stop signals (those not ignored at start)
// without restarting interrupted calls. A caught signal is noted for PendingSignal, and the
// renderer stops after the frame it is writing; with `endAtOnce` (frames to standard output,
// where a write into a full pipe may never return and there is no file to tidy) the handler
// instead writes "tindrova: stopped by a signal (<StopSignalWords>)" and ends the process at once
// with 128 + the signal's number. Call once, before the first frame.
void CatchStopSignalsForRender(bool endAtOnce);
// The system's name for a stop signal ("Interrupt", "Terminated", "Hangup", "Quit").
const char* StopSignalWords(int sig);
// Tells the signal handler whether a line without its newline (a progress line) stands on
// stderr, so that its own line starts on a line of its own. Main thread.
void NoteOpenStderrLine(bool open);

// Sleeps `ms` milliseconds, or less when a termination signal arrives. True when one has.
// Main thread.
bool SleepUnlessSignalled(uint32_t ms);

// While an object of this class lives, a message box is on screen or about to be: a signal
// kills the box's child process, and that child (if the box layer forks one) gets the UTF-8
// locale the box text needs, dies with this process and takes the default signal actions.
// Main thread; not nested.
class TBoxScope {
 public:
  TBoxScope();
  ~TBoxScope();
  TBoxScope(const TBoxScope&) = delete;
  TBoxScope& operator=(const TBoxScope&) = delete;
};

// Stops the signal watcher from posting quit events; called just before the video system shuts
// down. Main thread.
void StopSignalEvents();
