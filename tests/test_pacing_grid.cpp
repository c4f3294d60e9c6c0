// Tests the pacing thread's schedule exactly: the real Tautomagic2 and hand-over code, linked
// against a scripted counter that this file provides in place of the platform's timing layer.
// The counter only moves when the pacer sleeps or a tick handler says so, so every deadline and
// every tick's time is known to the tick, with no real time involved (a pause is held for a
// moment of real time, to see that no tick comes).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "program/pacing.h"
#include "platform/thread.h"
#include "platform/timing.h"
#include "watchdog.h"

namespace {

constexpr int64_t kFreq = 1000;   // scripted counter ticks per second: offsets 0, 16, 33, ... 983
constexpr int64_t kStart = 5000;  // the counter's value when the pacer first reads it

// The scripted counter. Guarded by g_clockMutex: the pacer sleeps and reads it, tick handlers on
// the test's thread move it.
std::mutex g_clockMutex;
int64_t g_now = kStart;             // the counter
std::vector<int64_t> g_sleeps;      // every SleepUntil deadline, in call order
std::vector<size_t> g_earlyWakeAt;  // SleepUntil calls (0-based) that return before their deadline

void ResetClock() {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  g_now = kStart;
  g_sleeps.clear();
  g_earlyWakeAt.clear();
}

void Advance(int64_t ticks) {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  g_now += ticks;
}

int64_t Now() {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  return g_now;
}

std::vector<int64_t> Sleeps() {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  return g_sleeps;
}

// Where tick n falls on a grid that starts at kStart, worked out here rather than with
// FillFrameOffsets: n / 60 whole seconds, then (n mod 60) * freq / 60 truncated.
int64_t GridPoint(size_t n) {
  return kStart + static_cast<int64_t>(n / 60) * kFreq + static_cast<int64_t>(n % 60) * kFreq / 60;
}

// Stand-in main form: records the counter and the number of sleeps so far at every tick, and
// lets the test act inside a tick (stall the "frame", terminate the pacer).
class Form {
 public:
  std::vector<int64_t> times;               // counter at each tick
  std::vector<size_t> sleepsBefore;         // SleepUntil calls made before each tick
  std::function<void(size_t tick)> onTick;  // 1-based tick number

  // The callable the pacing thread is given.
  std::function<void()> Tick() {
    return [this] { OnTick(); };
  }
  void OnTick() {
    times.push_back(Now());
    sleepsBefore.push_back(Sleeps().size());
    if (onTick) onTick(times.size());
  }
};

class PacingGrid : public ::testing::Test {
 protected:
  void SetUp() override { ResetClock(); }
  // Runs a pacer that is terminated inside tick `lastTick` and services it until it ends.
  void RunTicks(size_t lastTick) {
    Tautomagic2 pacer(form_.Tick());
    auto inner = form_.onTick;
    form_.onTick = [&, inner](size_t tick) {
      if (inner) inner(tick);
      if (tick == lastTick) pacer.Terminate();
    };
    while (!pacer.Finished()) CheckSynchronize(50);
    pacer.WaitFor();
    form_.onTick = inner;
  }
  Watchdog watchdog_{20};
  Form form_;
};

TEST_F(PacingGrid, EveryTickSleepsOnceToJustPastItsGridPoint) {
  RunTicks(150);  // two and a half seconds: base moves on by freq twice
  const std::vector<int64_t> sleeps = Sleeps();
  ASSERT_EQ(form_.times.size(), 150u);
  ASSERT_EQ(sleeps.size(), 150u) << "one sleep per tick";
  for (size_t n = 0; n < 150; ++n) {
    EXPECT_EQ(sleeps[n], GridPoint(n) + 1) << "tick " << n;
    EXPECT_EQ(form_.times[n], GridPoint(n) + 1) << "tick " << n;
    EXPECT_EQ(form_.sleepsBefore[n], n + 1) << "tick " << n;
  }
  // Spot checks of the grid itself: truncated offsets, and each new second from base + freq.
  EXPECT_EQ(sleeps[0], 5001);
  EXPECT_EQ(sleeps[1], 5017);
  EXPECT_EQ(sleeps[59], 5984);
  EXPECT_EQ(sleeps[60], 6001);
  EXPECT_EQ(sleeps[121], 7017);
}

TEST_F(PacingGrid, AWakeBeforeTheDeadlineSleepsAgain) {
  {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_earlyWakeAt = {3, 4, 10};  // tick 3 wakes early twice, tick 8 once
  }
  RunTicks(12);
  const std::vector<int64_t> sleeps = Sleeps();
  ASSERT_EQ(form_.times.size(), 12u);
  ASSERT_EQ(sleeps.size(), 15u);
  const std::vector<int64_t> expected = {
      GridPoint(0) + 1, GridPoint(1) + 1, GridPoint(2) + 1, GridPoint(3) + 1,  GridPoint(3) + 1,
      GridPoint(3) + 1, GridPoint(4) + 1, GridPoint(5) + 1, GridPoint(6) + 1,  GridPoint(7) + 1,
      GridPoint(8) + 1, GridPoint(8) + 1, GridPoint(9) + 1, GridPoint(10) + 1, GridPoint(11) + 1};
  EXPECT_EQ(sleeps, expected);
  for (size_t n = 0; n < 12; ++n) {
    EXPECT_EQ(form_.times[n], GridPoint(n) + 1) << "tick " << n << " fired before its grid point";
  }
}

TEST_F(PacingGrid, AStalledFrameIsFollowedByEveryMissedTickAtOnce) {
  // Tick 10 (the 11th) fires at 5167 and its frame takes half a second: the counter is at 5667
  // when it returns. Ticks 11..40 (grid points 5183 .. 5666) are then all due.
  form_.onTick = [](size_t tick) {
    if (tick == 11) Advance(500);
  };
  RunTicks(60);
  const std::vector<int64_t> sleeps = Sleeps();
  ASSERT_EQ(form_.times.size(), 60u);
  ASSERT_EQ(sleeps.size(), 60u) << "a tick already due still goes through the sleep, once";
  for (size_t n = 0; n < 60; ++n) {
    EXPECT_EQ(sleeps[n], GridPoint(n) + 1) << "tick " << n << ": dropped, or the grid moved";
    const int64_t expected = n <= 10 ? GridPoint(n) + 1 : std::max<int64_t>(5667, GridPoint(n) + 1);
    EXPECT_EQ(form_.times[n], expected) << "tick " << n;
  }
  EXPECT_EQ(std::count(form_.times.begin(), form_.times.end(), 5667), 30) << "the catch-up burst";
  EXPECT_EQ(form_.times[41], GridPoint(41) + 1) << "back on the grid after catching up";
}

TEST_F(PacingGrid, TerminatedIsTestedAfterEachTick) {
  // Terminated is only looked at after a tick has been delivered: asking before the first tick
  // still gets that tick, and a request inside tick n ends the thread with n ticks.
  {
    Tautomagic2 pacer(form_.Tick());
    pacer.Terminate();
    while (!pacer.Finished()) CheckSynchronize(50);
    pacer.WaitFor();
  }
  EXPECT_EQ(form_.times.size(), 1u);
  EXPECT_EQ(Sleeps().size(), 1u);

  for (size_t last : {size_t{1}, size_t{60}, size_t{61}}) {
    ResetClock();
    form_.times.clear();
    form_.sleepsBefore.clear();
    RunTicks(last);
    EXPECT_EQ(form_.times.size(), last);
    EXPECT_EQ(Sleeps().size(), last) << "the thread slept towards another tick after Terminate";
  }
}

TEST_F(PacingGrid, APauseHoldsTheTicksAndResumeGoesOnWithoutABurst) {
  // Paused inside tick 10: the pacer sleeps to tick 11's point, then holds it. Two seconds of
  // counter pass; at Resume tick 11 goes out at once and the grid carries on from there.
  Tautomagic2 pacer(form_.Tick());
  form_.onTick = [&](size_t tick) {
    if (tick == 10) pacer.Pause();
    if (tick == 40) pacer.Terminate();
  };
  while (Sleeps().size() < 11) CheckSynchronize(10);
  EXPECT_FALSE(CheckSynchronize(300)) << "a tick while paused";
  EXPECT_TRUE(pacer.Paused());
  Advance(2000);
  const int64_t resumedAt = Now();
  pacer.Resume();
  while (!pacer.Finished()) CheckSynchronize(50);
  pacer.WaitFor();

  ASSERT_EQ(form_.times.size(), 40u);
  const int64_t shift = resumedAt - GridPoint(10);
  for (size_t n = 0; n < 40; ++n) {
    const int64_t expected = n < 10    ? GridPoint(n) + 1
                             : n == 10 ? resumedAt
                                       : GridPoint(n) + shift + 1;
    EXPECT_EQ(form_.times[n], expected) << "tick " << n;
  }
  for (size_t n = 11; n < 40; ++n)
    EXPECT_GE(form_.times[n] - form_.times[n - 1], 16) << "burst at tick " << n;
  EXPECT_EQ(pacer.GridStart(), kStart + shift) << "the grid's start moves with the pause";
  EXPECT_EQ(Sleeps().size(), 40u) << "one sleep per tick, none while paused";
}

TEST_F(PacingGrid, TerminateWhilePausedEndsTheThreadWithoutTheHeldTick) {
  Tautomagic2 pacer(form_.Tick());
  form_.onTick = [&](size_t tick) {
    if (tick == 5) pacer.Pause();
  };
  while (Sleeps().size() < 6) CheckSynchronize(10);
  pacer.Terminate();
  const auto asked = std::chrono::steady_clock::now();
  while (!pacer.Finished()) CheckSynchronize(50);
  pacer.WaitFor();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  EXPECT_EQ(form_.times.size(), 5u);
}

}  // namespace

// The timing layer, scripted. SleepUntil moves the counter to its deadline (or just short of it
// for a scripted early wake); the counter never moves by itself.
void QueryPerformanceFrequency(int64_t* freq) { *freq = kFreq; }

void QueryPerformanceCounter(int64_t* counter) { *counter = Now(); }

void SleepUntil(int64_t counter) {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  const bool early =
      std::find(g_earlyWakeAt.begin(), g_earlyWakeAt.end(), g_sleeps.size()) != g_earlyWakeAt.end();
  g_sleeps.push_back(counter);
  g_now = std::max(g_now, early ? counter - 2 : counter);
}
