/*
 * Serves the system's wall clock and a real thread sleep through one stateless object, built on
 * first use.
 */
#include "base/clock.h"

#include <thread>

namespace base {
namespace {

class SystemClock : public Clock {
 public:
  TimePoint Now() override { return std::chrono::system_clock::now(); }
  void Sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

Clock& RealClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace base
