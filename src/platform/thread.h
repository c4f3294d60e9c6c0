// Platform room. Worker thread class with a blocking hand-over to the main thread (Synchronize).
// The worker runs on its own thread; the hand-over runs on the main thread, serviced by the main
// loop and WaitFor. Includes no SDL header.
#pragma once
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class TThread {
 public:
  TThread();
  virtual ~TThread();  // joins a thread still running after Terminate
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts Execute on a new thread. Call once, from the most-derived constructor or later.
  void Start();
  // Asks the thread to stop: sets Terminated. Any thread.
  void Terminate();
  bool Terminated() const { return terminated_.load(); }
  bool Finished() const { return finished_.load(); }
  // The exception that escaped Execute and ended the thread, or null. Read it once Finished().
  std::exception_ptr FatalException() const { return Finished() ? fatal_ : nullptr; }
  // Main thread: waits until Execute has returned, running pending Synchronize calls meanwhile
  // so a worker blocked in Synchronize can finish. Returns 0. Safe to call from inside a method
  // this thread handed over with Synchronize (a close handler run during a tick): that call's
  // Synchronize then returns at once, before the method has finished on the main thread.
  // Throws std::logic_error when called on the thread itself.
  unsigned WaitFor();

 protected:
  virtual void Execute() = 0;
  // Gives the calling thread a name that tools show (top -H, /proc/PID/task/*/comm); at most 15
  // characters are kept. Call from Execute.
  static void NameThisThread(const char* name);
  // Worker thread: runs `method` on the main thread and blocks until it has run. An exception
  // thrown by `method` is caught on the main thread and rethrown here. Called on the main
  // thread itself, it runs `method` directly.
  void Synchronize(const std::function<void()>& method);

 private:
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::exception_ptr fatal_;  // written by the worker before finished_ is set
};

// Main thread: ends the program through the fatal path (system/exitpath.h) when `thread` has
// died of an exception: joins what is left of it, then one line "tindrova: <what> stopped: <the
// exception's words>", the exit routines (which give the display back), exit 1. Nothing while it
// runs or once it has ended normally.
void HaltOnThreadFailure(TThread* thread, const char* what);

// Main thread: runs every pending Synchronize request; waits up to `timeoutMs` for one to arrive
// if none is pending (0: do not wait). Returns true if it ran at least one. Requests that arrive
// while it runs are left for the next call.
bool CheckSynchronize(int timeoutMs = 0);
