// Tests the fatal path's re-entry guard: a failure met while the first is still being dealt with
// ends the process at once, with the first failure's line and exit code standing.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "system/exitpath.h"

namespace {

TEST(FatalPath, OneFailureGivesOneLineTheExitRoutinesAndItsCode) {
  // the healthy path first: the guard must not cut a single failure short
  EXPECT_EXIT(
      {
        AddExitRoutine([] { std::fputs("exit routines ran\n", stderr); });
        FatalError(3, "the first failure");
      },
      ::testing::ExitedWithCode(3), "^tindrova: the first failure\nexit routines ran\n$");
}

TEST(FatalPath, AFailureInAnExitRoutineEndsAtOnceWithTheFirstLineAndCode) {
  EXPECT_EXIT(
      {
        AddExitRoutine([] { std::fputs("the earlier routine ran\n", stderr); });
        AddExitRoutine([] {
          std::fputs("the failing routine ran\n", stderr);
          FatalError(5, "a failure while exiting");
        });
        FatalError(1, "the first failure");
      },
      ::testing::ExitedWithCode(1), "^tindrova: the first failure\nthe failing routine ran\n$");
}

// The first failure is showing its box (held here until another thread fails too).
std::mutex g_boxMutex;
std::condition_variable g_boxShown;
bool g_boxUp = false;

void HoldBox(const TFatalBox& box) {
  std::fprintf(stderr, "box: %s\n", box.Text);
  std::unique_lock<std::mutex> lock(g_boxMutex);
  g_boxUp = true;
  g_boxShown.notify_all();
  g_boxShown.wait(lock, [] { return false; });  // never closed: only the second failure ends it
}

void FailWithBox(int code, const char* words) {
  const TFatalBox box{words, "tindrova", 0};
  FatalError(code, words, &box);
}

TEST(FatalPath, AFailureOnAnotherThreadWhileTheBoxIsUpEndsAtOnceWithTheFirstLineAndCode) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        AddExitRoutine([] { std::fputs("exit routines ran\n", stderr); });
        SetFatalBoxShower(&HoldBox);
        std::thread other([] {
          std::unique_lock<std::mutex> lock(g_boxMutex);
          g_boxShown.wait(lock, [] { return g_boxUp; });
          lock.unlock();
          FatalError(4, "the second failure");
        });
        other.detach();
        FailWithBox(2, "the first failure");
      },
      ::testing::ExitedWithCode(2), "^tindrova: the first failure\nbox: the first failure\n$");
}

}  // namespace
