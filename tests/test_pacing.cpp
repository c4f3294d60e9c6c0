// Tests for TThread's hand-over to the main thread and for the 60 Hz pacing thread, driven by a
// fake main loop (the test's own thread) and a stand-in form that timestamps every tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "program/pacing.h"
#include "platform/thread.h"
#include "system/exitpath.h"
#include "platform/timing.h"
#include "watchdog.h"

namespace {

constexpr int64_t kMs = 1000000;  // counter ticks per millisecond (the counter runs in ns)

int64_t Now() {
  int64_t t;
  QueryPerformanceCounter(&t);
  return t;
}

int64_t GridTime(int64_t start, size_t n) {
  int64_t freq;
  QueryPerformanceFrequency(&freq);
  return start + static_cast<int64_t>(n) * freq / 60;
}

int64_t Median(std::vector<int64_t> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The kernel's ids of this process's threads (Linux: /proc/self/task).
std::set<long> ThreadIds() {
  std::set<long> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(std::stol(entry.path().filename().string()));
  }
  return ids;
}

// How often thread `tid` of this process has blocked (slept or waited) so far: each one is a
// wake-up later. -1 when it cannot be read.
long VoluntarySwitches(long tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  const std::string key = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

// The fake main loop: services the hand-over queue until `until` (counter value).
void ServiceUntil(int64_t until) {
  for (int64_t now = Now(); now < until; now = Now()) {
    CheckSynchronize(static_cast<int>(std::min<int64_t>((until - now) / kMs, 5)));
  }
}

// Stand-in main form: records when each tick arrives; `onTick` runs inside the tick.
class TickRecorder {
 public:
  std::vector<int64_t> times;  // counter value at each tick
  int overlapping = 0;         // ticks that began while another was still running
  int offMainThread = 0;       // ticks that arrived on another thread than the test's
  std::function<void(size_t tick)> onTick;

  // The callable the pacing thread is given.
  std::function<void()> Tick() {
    return [this] { OnTick(); };
  }

  void OnTick() {
    if (std::this_thread::get_id() != main_) ++offMainThread;
    if (running_.exchange(true)) {
      ++overlapping;
      return;
    }
    times.push_back(Now());
    if (onTick) onTick(times.size());
    running_.store(false);
  }

 private:
  std::thread::id main_ = std::this_thread::get_id();
  std::atomic<bool> running_{false};
};

class PacingTest : public ::testing::Test {
 protected:
  Watchdog watchdog_{10};
  TickRecorder form_;
};

// ---------------------------------------------------------------------------------------------
// FrameOffsets

TEST(FrameOffsets, MatchKnownTables) {
  // Frequency 600 is checked whole below, and offset 0 of every frequency after that.
  struct Case {
    int64_t freq;
    int k;
    int64_t expected;
  };
  const Case cases[] = {
      {1000, 1, 16},
      {1000, 30, 500},
      {1000, 59, 983},
      {1000000000, 1, 16666666},
      {1000000000, 2, 33333333},
      {1000000000, 30, 500000000},
      {1000000000, 59, 983333333},
  };
  for (const Case& c : cases) {
    int64_t offsets[60];
    FillFrameOffsets(c.freq, offsets);
    EXPECT_EQ(offsets[c.k], c.expected) << "freq " << c.freq << " k " << c.k;
  }
}

TEST(FrameOffsets, EvenFrequencyGivesExactSteps) {
  int64_t offsets[60];
  FillFrameOffsets(600, offsets);
  for (int k = 0; k < 60; ++k) EXPECT_EQ(offsets[k], 10 * k) << "k " << k;
}

TEST(FrameOffsets, StrictlyIncreasingWithinOneSecond) {
  for (int64_t freq : {int64_t{1000}, int64_t{1000000000}, int64_t{3579545}}) {
    int64_t offsets[60];
    FillFrameOffsets(freq, offsets);
    EXPECT_EQ(offsets[0], 0);
    for (int k = 1; k < 60; ++k) {
      EXPECT_GT(offsets[k], offsets[k - 1]) << "freq " << freq << " k " << k;
      // never further than one step from the exact k/60 of a second
      EXPECT_LE(offsets[k] * 60, k * freq);
      EXPECT_GT((offsets[k] + 1) * 60, k * freq);
    }
    EXPECT_LT(offsets[59], freq);
  }
}

// ---------------------------------------------------------------------------------------------
// Pacing thread against a fake main loop

TEST_F(PacingTest, TicksSixtyTimesASecondOnTheGrid) {
  const int64_t start = Now();
  Tautomagic2 pacer(form_.Tick());
  ServiceUntil(start + 1000 * kMs);
  pacer.Terminate();
  pacer.WaitFor();

  // Ticks delivered while closing still count; those after the first second do not.
  size_t n = 0;
  while (n < form_.times.size() && form_.times[n] < start + 1000 * kMs) ++n;
  EXPECT_GE(n, 55u);
  EXPECT_LE(n, 65u);
  EXPECT_EQ(form_.overlapping, 0);
  EXPECT_EQ(form_.offMainThread, 0);
  ASSERT_GE(form_.times.size(), 2u);
  // The grid starts where the thread first read the counter; a loaded machine may start the
  // thread some ms after `start`, which moves the grid but makes no tick late on it.
  const int64_t gridStart = pacer.GridStart();
  ASSERT_GE(gridStart, start);
  EXPECT_LT(form_.times[0] - gridStart, 20 * kMs) << "first tick late";

  std::vector<int64_t> lateness, gaps;
  for (size_t i = 0; i < n; ++i) {
    const int64_t grid = GridTime(gridStart, i);
    EXPECT_GT(form_.times[i], grid) << "tick " << i << " early";
    lateness.push_back(form_.times[i] - grid);
    if (i > 0) gaps.push_back(form_.times[i] - form_.times[i - 1]);
  }
  // A pacer that waits 1/60 s after each tick drifts by a ms or so per tick: ~30 ms by the median.
  EXPECT_LT(Median(lateness),
            15 * kMs);  // ~1 ms when the machine is idle; loaded CI machines wake late
  EXPECT_GT(Median(gaps), 12 * kMs);
  EXPECT_LT(Median(gaps), 21 * kMs);
}

TEST_F(PacingTest, PacingThreadWakesAboutOncePerTick) {
  const std::set<long> before = ThreadIds();
  Tautomagic2 pacer(form_.Tick());
  std::vector<long> added;
  for (long id : ThreadIds()) {
    if (!before.count(id)) added.push_back(id);
  }
  ASSERT_EQ(added.size(), 1u) << "cannot tell which thread is the pacer";
  const long tid = added[0];

  ServiceUntil(Now() + 50 * kMs);
  const long switches0 = VoluntarySwitches(tid);
  const size_t ticks0 = form_.times.size();
  ServiceUntil(Now() + 500 * kMs);
  const long switches1 = VoluntarySwitches(tid);
  const size_t ticks = form_.times.size() - ticks0;
  pacer.Terminate();
  pacer.WaitFor();

  ASSERT_GE(switches0, 0) << "no voluntary_ctxt_switches in /proc";
  ASSERT_GE(ticks, 10u) << "too few ticks to judge";
  // Per tick: the sleep to the grid point and the wait for the hand-over, plus room for a lock
  // found taken now and then. Sleeping in 1 ms steps would block about 17 times a tick.
  const long blocked = switches1 - switches0;
  EXPECT_LE(blocked, 4 * static_cast<long>(ticks) + 5)
      << blocked << " blocking waits in " << ticks << " ticks";
  EXPECT_GE(blocked, static_cast<long>(ticks) - 2) << "the pacer no longer waits between ticks?";
}

TEST_F(PacingTest, StalledMainLoopGetsEveryMissedTickBackToBack) {
  const int64_t start = Now();
  Tautomagic2 pacer(form_.Tick());
  ServiceUntil(start + 500 * kMs);
  const size_t beforeStall = form_.times.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // main loop busy elsewhere
  const int64_t resume = Now();
  ServiceUntil(start + 2000 * kMs);
  pacer.Terminate();
  pacer.WaitFor();

  size_t inWindow = 0;
  for (int64_t t : form_.times) inWindow += t < start + 2000 * kMs;
  EXPECT_GE(inWindow, 117u) << "ticks dropped or grid reset after the stall";
  EXPECT_LE(inWindow, 123u);

  // The catch-up burst: ticks delivered after the stall whose grid time fell before it.
  const int64_t gridStart = pacer.GridStart();
  ASSERT_GE(gridStart, start);
  std::vector<int64_t> burst;
  for (size_t i = beforeStall; i < form_.times.size() && GridTime(gridStart, i) < resume; ++i) {
    burst.push_back(form_.times[i]);
  }
  EXPECT_GE(burst.size(), 27u);
  EXPECT_LE(burst.size(), 33u);
  ASSERT_GE(burst.size(), 2u);
  EXPECT_LT(burst.back() - resume, 150 * kMs) << "missed ticks spread out instead of back to back";
  std::vector<int64_t> gaps;
  for (size_t i = 1; i < burst.size(); ++i) gaps.push_back(burst[i] - burst[i - 1]);
  EXPECT_LT(Median(gaps), 5 * kMs);

  // Once caught up, back on the original grid.
  std::vector<int64_t> lateness;
  for (size_t i = beforeStall + burst.size() + 2; i < form_.times.size(); ++i) {
    if (form_.times[i] < start + 2000 * kMs)
      lateness.push_back(form_.times[i] - GridTime(gridStart, i));
  }
  ASSERT_GE(lateness.size(), 40u);
  EXPECT_LT(Median(lateness), 8 * kMs);
}

TEST_F(PacingTest, TerminateDuringTickEndsThreadWithoutAnotherTick) {
  Tautomagic2 pacer(form_.Tick());
  form_.onTick = [&pacer](size_t tick) {
    if (tick == 5) pacer.Terminate();
  };
  ServiceUntil(Now() + 250 * kMs);  // long enough for ~10 more ticks if it kept going
  EXPECT_EQ(pacer.WaitFor(), 0u);
  EXPECT_TRUE(pacer.Finished());
  EXPECT_EQ(form_.times.size(), 5u);
}

TEST_F(PacingTest, CloseHandlerWaitingInsideTickDoesNotHang) {
  auto pacer = std::make_unique<Tautomagic2>(form_.Tick());
  bool closed = false;
  form_.onTick = [&](size_t tick) {
    if (tick != 3) return;
    pacer->Terminate();
    pacer->WaitFor();  // the worker is blocked handing over this very tick
    closed = pacer->Finished();
  };
  ServiceUntil(Now() + 250 * kMs);
  EXPECT_TRUE(closed);
  EXPECT_EQ(form_.times.size(), 3u);
  pacer.reset();
  EXPECT_EQ(form_.times.size(), 3u);
}

TEST_F(PacingTest, ClosingWithTickQueuedDeliversItAndReturns) {
  Tautomagic2 pacer(form_.Tick());
  ServiceUntil(Now() + 100 * kMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // a tick is now due and queued
  const size_t before = form_.times.size();
  pacer.Terminate();
  pacer.WaitFor();
  EXPECT_TRUE(pacer.Finished());
  EXPECT_EQ(form_.times.size(), before + 1) << "the pending tick must be delivered, and only it";
  EXPECT_EQ(form_.offMainThread, 0);
}

TEST_F(PacingTest, DestroyingRunningPacerDeliversAtMostOneTick) {
  auto pacer = std::make_unique<Tautomagic2>(form_.Tick());
  ServiceUntil(Now() + 100 * kMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const size_t before = form_.times.size();
  pacer.reset();
  EXPECT_LE(form_.times.size(), before + 1);
  EXPECT_FALSE(CheckSynchronize(0)) << "a request outlived its thread";
}

// ---------------------------------------------------------------------------------------------
// TThread

// A thread whose Execute is supplied by the test; Sync exposes Synchronize.
class Worker final : public TThread {
 public:
  explicit Worker(std::function<void(Worker&)> body) : body_(std::move(body)) { Start(); }
  ~Worker() override {
    Terminate();
    WaitFor();
  }
  void Sync(const std::function<void()>& method) { Synchronize(method); }

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(Worker&)> body_;
};

TEST_F(PacingTest, SynchronizeRunsOnMainThreadAndBlocksUntilDone) {
  const std::thread::id mainId = std::this_thread::get_id();
  std::thread::id ranOn, workerId;
  int value = 0;  // written on the main thread only; plain int so a race shows under TSan
  int seenAfter = -1;
  Worker worker([&](Worker& self) {
    workerId = std::this_thread::get_id();
    self.Sync([&] {
      ranOn = std::this_thread::get_id();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      value = 42;
    });
    seenAfter = value;
  });
  worker.WaitFor();
  EXPECT_EQ(ranOn, mainId);
  EXPECT_NE(workerId, mainId);
  EXPECT_EQ(seenAfter, 42) << "Synchronize returned before the method had run";
}

TEST_F(PacingTest, CheckSynchronizeWaitsForARequestUpToItsTimeout) {
  const int64_t t0 = Now();
  EXPECT_FALSE(CheckSynchronize(30));
  EXPECT_GE(Now() - t0, 25 * kMs) << "returned without waiting";

  Worker worker([](Worker& self) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    self.Sync([] {});
  });
  const int64_t t1 = Now();
  EXPECT_TRUE(CheckSynchronize(8000));
  EXPECT_LT(Now() - t1, 4000 * kMs) << "not woken by the new request";
}

TEST_F(PacingTest, ExceptionsReachTheRightThread) {
  std::string caught;
  Worker thrower([&](Worker& self) {
    try {
      self.Sync([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  });
  EXPECT_NO_THROW(thrower.WaitFor());
  EXPECT_EQ(caught, "boom");
  EXPECT_FALSE(thrower.FatalException());

  Worker failing([](Worker&) { throw std::runtime_error("fatal"); });
  EXPECT_EQ(failing.WaitFor(), 0u);
  EXPECT_TRUE(failing.Finished());
  ASSERT_TRUE(failing.FatalException());
  EXPECT_THROW(std::rethrow_exception(failing.FatalException()), std::runtime_error);
}

// A tick whose handler throws kills the pacing thread; the main form's timer then ends the
// program through the fatal path (one line, the exit routines, exit 1) instead of leaving the
// picture frozen. Run in a child process, as the real program's main loop would run it.
TEST(PacingFailure, ADeadPacingThreadEndsTheProgramThroughTheFatalPath) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";  // the child starts threads of its own
  EXPECT_EXIT(
      {
        AddExitRoutine([] { std::fputs("exit routines ran\n", stderr); });
        Tautomagic2 pacing([] { throw std::runtime_error("out of memory in the tick"); });
        HaltOnThreadFailure(&pacing, "the pacing thread");  // running: nothing to do yet
        for (int i = 0; i < 500 && !pacing.Finished(); ++i) CheckSynchronize(10);
        HaltOnThreadFailure(&pacing, "the pacing thread");
        std::fputs("still running\n", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1),
      "^tindrova: the pacing thread stopped: out of memory in the tick\nexit routines ran\n$");
}

TEST_F(PacingTest, SynchronizeOnMainThreadRunsDirectly) {
  std::atomic<bool> stop{false};
  Worker idle([&stop](Worker&) {
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  CheckSynchronize(0);  // this thread services the queue: it is the main thread
  bool ran = false;
  idle.Sync([&] { ran = true; });
  EXPECT_TRUE(ran);
  stop = true;
}

}  // namespace
