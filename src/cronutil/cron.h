// Schedule expressions of a dataset's data setting. The server takes no cron
// text: it takes a schedule type and a small JSON object, sent as text, that
// holds the time fields of that type. This module builds those pairs from
// the schedule flags, checks the fields and enforces the frequency limit.
// It sends nothing and prints nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cronutil {

// The "cron" object of a data setting: "enableSchedule", "cronType" and
// "value" (a compact JSON object of strings, keys sorted).
struct CronSetting {
  bool EnableSchedule = false;
  std::string CronType;
  std::string Value;
};

// The builders do not validate; run the validators first. Hours and minutes
// are written with two digits (7 gives "07"), intervals as plain numbers.
CronSetting BuildDailyCron(std::int64_t hour, std::int64_t minute);                 // DAILY
CronSetting BuildHourlyCron(std::int64_t intervalHours, std::int64_t minute);       // INTERVAL_HOUR
CronSetting BuildMinuteCron(std::int64_t intervalMinutes);                          // INTERVAL_MINUTE
CronSetting BuildWeeklyCron(std::string_view dayOfWeek, std::int64_t hour, std::int64_t minute);   // WEEKLY
CronSetting BuildMonthlyCron(std::string_view dayOfMonth, std::int64_t hour, std::int64_t minute); // MONTHLY
// Switched off: DAILY at 00:00, not enabled.
CronSetting DisabledCron();

// The hour (0-23) first, then the minute (0-59).
base::Result<void> ValidateHourMinute(std::int64_t hour, std::int64_t minute);
// One day of MON..SUN in any case, blanks around allowed; the canonical
// upper-case form.
base::Result<std::string> ValidateDayOfWeek(std::string_view day);
// 1 to 31 (sign and leading zeros allowed, so "07" gives "7") or L/l for the
// last day of the month; blanks around allowed.
base::Result<std::string> ValidateDayOfMonth(std::string_view day);

// Minutes between two runs of a schedule; 0 when unknown (another type, or
// an interval value that does not read).
std::int64_t EstimateIntervalMinutes(std::string_view cronType, std::string_view value);

inline constexpr std::int64_t kMinIntervalMinutes = 5;
inline constexpr std::int64_t kRecommendedMinIntervalMinutes = 60;

// Only the minutes decide: 1 to 4 fail, 5 to 59 give a warning text for the
// caller to print, anything else an empty text.
base::Result<std::string> ValidateFrequency(std::string_view cronType, std::int64_t minutes);

}  // namespace cronutil
