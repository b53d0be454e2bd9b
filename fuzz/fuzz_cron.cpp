// Schedule expressions over random flag texts and value texts: the day
// checks return only canonical days, which they accept again unchanged;
// the interval estimate of any value text never fails, and that of a
// built schedule is the interval it was built from.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <limits>
#include <string>

#include "cronutil/cron.h"
#include "fuzz_common.h"

namespace {

bool IsDayOfWeek(const std::string& d) {
  for (const char* day : {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"})
    if (d == day) return true;
  return false;
}

// Comparing with std::to_string admits only the shortest spelling: "7" passes, while "07", "+7"
// and "32" do not.
bool IsDayOfMonth(const std::string& d) {
  if (d == "L") return true;
  for (int i = 1; i <= 31; ++i)
    if (d == std::to_string(i)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The order of these calls decides which input bytes feed which value, so changing it gives
  // saved inputs another meaning. The value text comes last because it takes all that is left.
  const std::int64_t n = in.ConsumeIntegral<std::int64_t>();
  const std::int64_t minute = in.ConsumeIntegral<std::int64_t>();
  const std::string day = in.ConsumeRandomLengthString(64);
  const std::string value = in.ConsumeRemainingBytesAsString();

  if (auto d = cronutil::ValidateDayOfWeek(day)) {
    fuzz::Check(IsDayOfWeek(*d), "a canonical day of week", *d);
    // A refusal becomes the empty string here, which is no canonical day, so a validator that
    // rejects its own output fails this check too.
    fuzz::Check(cronutil::ValidateDayOfWeek(*d).value_or("") == *d, "a day of week is accepted again", *d);
  }
  if (auto d = cronutil::ValidateDayOfMonth(day)) {
    fuzz::Check(IsDayOfMonth(*d), "a canonical day of month", *d);
    fuzz::Check(cronutil::ValidateDayOfMonth(*d).value_or("") == *d, "a day of month is accepted again", *d);
  }

  for (const char* type : {"INTERVAL_MINUTE", "INTERVAL_HOUR", "DAILY"}) {
    const std::int64_t m = cronutil::EstimateIntervalMinutes(type, value);
    auto warning = cronutil::ValidateFrequency(type, m);
    // A value must come back exactly when the estimate is zero, negative or at least the minimum.
    // Only a positive estimate below kMinIntervalMinutes may go without one.
    fuzz::Check(warning.has_value() == (m <= 0 || m >= cronutil::kMinIntervalMinutes), "the frequency limit");
  }

  const cronutil::CronSetting every = cronutil::BuildMinuteCron(n);
  fuzz::Check(cronutil::EstimateIntervalMinutes(every.CronType, every.Value) == n, "a minute schedule's interval",
              every.Value);
  const cronutil::CronSetting hourly = cronutil::BuildHourlyCron(n, minute);
  const std::int64_t hours = cronutil::EstimateIntervalMinutes(hourly.CronType, hourly.Value);
  // Signed overflow is undefined, so 60 * n is computed only while n is within 153722867280912930
  // either side of zero. The estimate itself still runs for larger n, with its result unchecked.
  // The minute never enters the expected interval.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 60;
  if (n >= -kMax && n <= kMax) fuzz::Check(hours == 60 * n, "an hourly schedule's interval", hourly.Value);
  return 0;
}
