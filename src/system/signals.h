// The process's surroundings: the standard descriptors, the termination signals (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT), SIGPIPE, and the child process a message box runs in. The program
// entry sets these up first; the form layer's message boxes, the black second of start-up and
// the exit routines ask about them. Includes no SDL header.
#pragma once
#include <cstdint>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file, socket or
// display connection opened later takes their place, and ignores SIGPIPE, so that a line
// written to a pipe nobody reads fails with EPIPE instead of ending the program. Call first
// thing in main, before anything opens a file.
void SecureStandardStreams();

// Catches SIGINT, SIGTERM, SIGHUP and SIGQUIT unless they were ignored when the program started
// (nohup, background jobs of a script). A caught signal asks the demo to end: the main form
// closes as by its close button, a box on screen goes as by its Escape button, the black second
// after the mode switch is cut short. Call once, before the demo starts and before any thread
// exists.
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
