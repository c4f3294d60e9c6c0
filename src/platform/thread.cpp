// Platform room. TThread and the hand-over queue through which worker threads run code on the main
// thread. The pacing thread derives from TThread; the main loop calls CheckSynchronize, the close
// path calls WaitFor (or lets the destructor do it), the main form's timer HaltOnThreadFailure.
#include "platform/thread.h"

#include "system/exitpath.h"

#include <pthread.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// One Synchronize call: queued by a worker, run by the main thread.
struct SyncRequest {
  std::function<void()> method;    // a copy: the worker may return before it has finished
  const TThread* owner = nullptr;  // the thread that asked
  bool done = false;               // set when run, or released early; guarded by g_syncMutex
  std::exception_ptr error;        // what `method` threw; guarded by g_syncMutex
  std::condition_variable doneCv;  // the asking worker waits here for `done`
};

// Guards g_queue, every SyncRequest's done/error, and TThread::finished_ transitions, so that
// g_mainCv never misses a wake-up. Locked by workers and the main thread alike.
std::mutex g_syncMutex;

// Wakes a main thread waiting in CheckSynchronize or WaitFor: notified by a worker after it
// queues a request and after its Execute has returned. Waited on by the main thread only.
std::condition_variable g_mainCv;

// Requests not yet taken by the main thread, oldest first. Pushed by workers, popped by the
// main thread; guarded by g_syncMutex.
std::deque<std::shared_ptr<SyncRequest>> g_queue;

// The thread that last serviced the queue (CheckSynchronize or WaitFor); a Synchronize call made
// on it runs its method directly. Written by the main thread, read by every thread.
std::atomic<std::thread::id> g_mainThread{};

// Requests this thread is running right now, innermost last (more than one when a method itself
// services the queue). Per thread; in practice only the main thread's is ever non-empty.
thread_local std::vector<std::shared_ptr<SyncRequest>> t_running;

void NoteMainThread() { g_mainThread.store(std::this_thread::get_id()); }

// Runs one request on the calling (main) thread and wakes its worker. If the worker was
// released early (its owner's WaitFor ran inside the method), nobody waits for the outcome, so
// an exception is rethrown here on the main thread instead.
void RunRequest(const std::shared_ptr<SyncRequest>& request) {
  t_running.push_back(request);
  std::exception_ptr error;
  try {
    request->method();
  } catch (...) {
    error = std::current_exception();
  }
  t_running.pop_back();
  bool released;
  {
    std::lock_guard<std::mutex> lock(g_syncMutex);
    released = request->done;
    if (!released) {
      request->error = error;
      request->done = true;
    }
  }
  // Woken after the lock is let go, so the worker does not wake only to block on it again.
  // `request` keeps doneCv alive even if the worker has already returned.
  if (!released) request->doneCv.notify_all();
  if (released && error) std::rethrow_exception(error);
}

}  // namespace

bool CheckSynchronize(int timeoutMs) {
  NoteMainThread();
  size_t pending;
  {
    std::unique_lock<std::mutex> lock(g_syncMutex);
    if (g_queue.empty() && timeoutMs > 0) {
      g_mainCv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [] { return !g_queue.empty(); });
    }
    pending = g_queue.size();
  }
  // Take one at a time: a method may itself service the queue (WaitFor in a close handler), and
  // one that throws leaves the rest queued for the next call.
  bool ran = false;
  for (size_t i = 0; i < pending; ++i) {
    std::shared_ptr<SyncRequest> request;
    {
      std::lock_guard<std::mutex> lock(g_syncMutex);
      if (g_queue.empty()) break;
      request = std::move(g_queue.front());
      g_queue.pop_front();
    }
    ran = true;
    RunRequest(request);
  }
  return ran;
}

TThread::TThread() = default;

TThread::~TThread() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // deleted from its own Execute: nothing to wait for
    return;
  }
  Terminate();
  while (thread_.joinable()) {
    try {
      WaitFor();
    } catch (...) {
      // a handed-over method threw on this thread; keep servicing until the worker is gone
    }
  }
}

void TThread::Start() {
  if (thread_.joinable() || finished_.load()) throw std::logic_error("TThread::Start called twice");
  thread_ = std::thread([this] {
    try {
      Execute();
    } catch (...) {
      fatal_ = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(g_syncMutex);
      finished_.store(true);
    }
    g_mainCv.notify_all();  // g_mainCv is global: safe even once WaitFor has returned
  });
}

void TThread::NameThisThread(const char* name) {
  char shortName[16] = {};
  for (int i = 0; i < 15 && name[i]; ++i) shortName[i] = name[i];
  pthread_setname_np(pthread_self(), shortName);
}

void TThread::Terminate() { terminated_.store(true); }

unsigned TThread::WaitFor() {
  if (!thread_.joinable()) return 0;
  if (thread_.get_id() == std::this_thread::get_id()) {
    throw std::logic_error("TThread::WaitFor called on the thread itself");
  }
  NoteMainThread();
  // Called from inside a method this thread handed over: its worker waits for that method to
  // return, and the method waits for the worker. Let the worker go on now.
  {
    std::lock_guard<std::mutex> lock(g_syncMutex);
    for (const auto& request : t_running) {
      if (request->owner == this && !request->done) {
        request->done = true;
        request->doneCv.notify_all();
      }
    }
  }
  for (;;) {
    CheckSynchronize(0);
    std::unique_lock<std::mutex> lock(g_syncMutex);
    g_mainCv.wait(lock, [this] { return !g_queue.empty() || finished_.load(); });
    // Once finished, this thread has nothing queued (Synchronize blocks until its request ran).
    if (finished_.load()) break;
  }
  thread_.join();
  return 0;
}

void TThread::Synchronize(const std::function<void()>& method) {
  if (std::this_thread::get_id() == g_mainThread.load()) {
    method();
    return;
  }
  auto request = std::make_shared<SyncRequest>();
  request->method = method;
  request->owner = this;
  {
    std::lock_guard<std::mutex> lock(g_syncMutex);
    g_queue.push_back(request);
  }
  g_mainCv.notify_all();
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(g_syncMutex);
    request->doneCv.wait(lock, [&request] { return request->done; });
    error = request->error;
  }
  if (error) std::rethrow_exception(error);
}

void HaltOnThreadFailure(TThread* thread, const char* what) {
  const std::exception_ptr failure = thread ? thread->FatalException() : nullptr;
  if (!failure) return;
  thread->WaitFor();  // finished: only the join is left, so nothing of it outlives the exit
  std::string words = std::string(what) + " stopped: ";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    words += e.what();
  } catch (...) {
    words += "an unknown exception";
  }
  FatalError(1, words);
}
