// Test helper: a peer for real-time bounds. A thread of the test's own that does what SDL's dummy
// sound device does (wake every `period`, count one period done, sleep again) and keeps how far
// its count fell behind wall time at worst. Run beside a program or a player under test, it
// measures what the machine's load did to a thread in the same minutes, so that a bound on the
// tested thread's lateness can allow for it instead of assuming a quiet machine.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

class SchedulingPeer {
 public:
  explicit SchedulingPeer(std::chrono::microseconds period = std::chrono::microseconds(92880))
      : period_(period), thread_([this] { Run(); }) {}
  ~SchedulingPeer() { Stop(); }
  SchedulingPeer(const SchedulingPeer&) = delete;
  SchedulingPeer& operator=(const SchedulingPeer&) = delete;

  // Stops the thread; the worst lag is final from then on.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // The most its count of periods trailed wall time, in seconds (0 on an idle machine, up to a
  // wake-up's lateness).
  double WorstLagSeconds() const { return worstLagMicros_.load() / 1e6; }

 private:
  void Run() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (long done = 0; !stop_; ++done) {
      std::this_thread::sleep_for(period_);
      const auto lag = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start) -
                       period_ * (done + 1);
      worstLagMicros_ = std::max<long long>(worstLagMicros_.load(), lag.count());
    }
  }

  const std::chrono::microseconds period_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> worstLagMicros_{0};
  std::thread thread_;
};
