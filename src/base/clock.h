// Time and sleeping behind an interface, so waits run instantly in tests.
#pragma once

#include <chrono>

namespace base {

class Clock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
  virtual void Sleep(std::chrono::milliseconds d) = 0;
};

// The process's real clock: wall time, and sleeping on the calling thread.
Clock& RealClock();

// A clock for tests: Sleep advances Now without waiting.
class FakeClock : public Clock {
 public:
  explicit FakeClock(TimePoint start = TimePoint{} + std::chrono::hours(24 * 365 * 50)) : now_(start) {}
  TimePoint Now() override { return now_; }
  void Sleep(std::chrono::milliseconds d) override {
    now_ += d;
    slept_ += d;
    ++sleeps_;
  }
  void Advance(std::chrono::milliseconds d) { now_ += d; }
  std::chrono::milliseconds Slept() const { return slept_; }
  int Sleeps() const { return sleeps_; }

 private:
  TimePoint now_;
  std::chrono::milliseconds slept_{0};
  int sleeps_ = 0;
};

}  // namespace base
