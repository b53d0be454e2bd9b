/*
 * Compares DurationText with the exact text expected for durations from zero and negative values
 * up to hours.
 */
#include "base/textform.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(TextForm, Durations) {
  using namespace std::chrono;
  struct Case {
    nanoseconds d;
    const char* want;
  };
  // From one second up, zero units after the first are kept, so 3600 s is 1h0m0s; shorter times
  // use a single smaller unit.
  const Case cases[] = {
      {seconds(300), "5m0s"},
      {seconds(60), "1m0s"},
      {seconds(2), "2s"},
      {seconds(90), "1m30s"},
      {seconds(3600), "1h0m0s"},
      {hours(2) + minutes(45) + milliseconds(1500), "2h45m1.5s"},
      {milliseconds(500), "500ms"},
      {milliseconds(1500), "1.5s"},
      {microseconds(1500), "1.5ms"},
      {nanoseconds(1500), "1.5\xC2\xB5s"},
      {nanoseconds(1), "1ns"},
      {nanoseconds(0), "0s"},
      {-seconds(5), "-5s"},
      {nanoseconds(1000000001), "1.000000001s"},
  };
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.d), c.want) << c.want;
}

}  // namespace
}  // namespace base
