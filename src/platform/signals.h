// The process's surroundings: the standard descriptors, the termination signals (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT), SIGPIPE, and the child process a message box runs in. The program
// entry sets these up first; the form layer's message boxes, the black second of start-up and
// the exit routines ask about them. Includes no SDL header.
#pragma once
#include <cstdint>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file, socket or
// display connection opened later takes their place. Call before anything opens a file.
void OpenStandardStreams();

// Ignores SIGPIPE (a write to a closed pipe then fails with EPIPE) and catches SIGINT, SIGTERM,
// SIGHUP and SIGQUIT unless they were ignored when the program started (nohup, background jobs).
// A caught signal asks the program to end: the main form closes as by its close button, a box
// on screen goes as by its Escape button, the black second after the mode switch is cut short.
// Call once, first thing in main, before any thread exists.
void InstallSignalHandling();

// The first termination signal received, or 0. Any thread.
int PendingSignal();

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
