/*
 * Turns schedule fields into pairs of a type name and a compact JSON text, and judges how often
 * such a pair runs. The builders format their arguments as given, so ranges and spellings must
 * have passed the validators before. The interval estimate goes the other way: it reads a pair's
 * JSON text back into minutes, which the frequency check then accepts, accepts with a warning or
 * refuses. Nothing is kept between calls.
 */
#include "cronutil/cron.h"

#include <array>
#include <limits>

#include "base/fmt.h"
#include "base/json.h"
#include "base/strings.h"

namespace cronutil {
namespace {

using base::json::Object;

constexpr std::array<std::string_view, 7> kDaysOfWeek = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};

// The width pads but never cuts: 7 gives "07", while 120 would stay "120".
std::string twoDigits(std::int64_t v) { return base::Format("%02d", v); }

CronSetting enabled(std::string cronType, const Object& fields) {
  return {true, std::move(cronType), base::json::WriteCompact(base::json::Value(fields))};
}

// The whole number held by `member` of a value text whose members are all
// strings; 0 when the text, the member or its number does not read.
std::int64_t intervalMember(std::string_view value, std::string_view member) {
  auto parsed = base::json::Parse(value);
  if (!parsed || !parsed->IsObject()) return 0;
  // One member that is not a string makes the whole text unreadable, even if the wanted one is
  // fine: {"intervalMinute":"30","x":1} gives 0. This also ensures that AsString below meets a
  // string.
  for (const auto& [key, v] : parsed->AsObject())
    if (!v.IsString()) return 0;
  const base::json::Value* field = parsed->Find(member);
  if (!field) return 0;
  auto n = base::ParseDecimalInt(field->AsString());
  return n ? *n : 0;
}

}  // namespace

CronSetting BuildDailyCron(std::int64_t hour, std::int64_t minute) {
  return enabled("DAILY", {{"hours", twoDigits(hour)}, {"minute", twoDigits(minute)}});
}

CronSetting BuildHourlyCron(std::int64_t intervalHours, std::int64_t minute) {
  return enabled("INTERVAL_HOUR", {{"intervalHour", std::to_string(intervalHours)}, {"minute", twoDigits(minute)}});
}

CronSetting BuildMinuteCron(std::int64_t intervalMinutes) {
  return enabled("INTERVAL_MINUTE", {{"intervalMinute", std::to_string(intervalMinutes)}});
}

CronSetting BuildWeeklyCron(std::string_view dayOfWeek, std::int64_t hour, std::int64_t minute) {
  return enabled("WEEKLY", {{"dow", dayOfWeek}, {"hours", twoDigits(hour)}, {"minute", twoDigits(minute)}});
}

CronSetting BuildMonthlyCron(std::string_view dayOfMonth, std::int64_t hour, std::int64_t minute) {
  return enabled("MONTHLY", {{"dom", dayOfMonth}, {"hours", twoDigits(hour)}, {"minute", twoDigits(minute)}});
}

CronSetting DisabledCron() {
  // The pair stays a complete DAILY one, with "00" for both fields; only the flag tells it from an
  // enabled midnight schedule.
  CronSetting off = BuildDailyCron(0, 0);
  off.EnableSchedule = false;
  return off;
}

base::Result<void> ValidateHourMinute(std::int64_t hour, std::int64_t minute) {
  if (hour < 0 || hour > 23) return base::Fail(base::Errorf("--hour 取值范围 0-23，当前为 %d", hour));
  if (minute < 0 || minute > 59) return base::Fail(base::Errorf("--minute 取值范围 0-59，当前为 %d", minute));
  return {};
}

base::Result<std::string> ValidateDayOfWeek(std::string_view day) {
  // The comparison and the result use the cleaned form, so " mon " gives "MON"; the error quotes
  // the text as it was typed.
  const std::string canonical = base::ToUpperText(base::TrimSpace(day));
  for (std::string_view d : kDaysOfWeek)
    if (canonical == d) return canonical;
  return base::Fail(base::Errorf("--day-of-week 仅支持 MON/TUE/WED/THU/FRI/SAT/SUN，当前为 %q", day));
}

base::Result<std::string> ValidateDayOfMonth(std::string_view day) {
  const std::string_view trimmed = base::TrimSpace(day);
  if (trimmed == "L" || trimmed == "l") return std::string("L");
  if (auto n = base::ParseDecimalInt(trimmed); n && *n >= 1 && *n <= 31) return std::to_string(*n);
  return base::Fail(base::Errorf("--day-of-month 仅支持 1-31 或 L（最后一天），当前为 %q", day));
}

std::int64_t EstimateIntervalMinutes(std::string_view cronType, std::string_view value) {
  if (cronType == "DAILY") return 24 * 60;
  if (cronType == "WEEKLY") return 7 * 24 * 60;
  // A month counts as 30 days, 43200 minutes, whatever day it runs on.
  if (cronType == "MONTHLY") return 30 * 24 * 60;
  if (cronType == "INTERVAL_MINUTE") return intervalMember(value, "intervalMinute");
  if (cronType == "INTERVAL_HOUR") {
    // Held at the limits, so a huge interval cannot wrap into a small one.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 60;
    const std::int64_t hours = intervalMember(value, "intervalHour");
    // The bounds are tested before multiplying, because signed overflow is undefined; 2 hours
    // simply give 120.
    if (hours > kMax) return kMax * 60;
    if (hours < -kMax) return -kMax * 60;
    return hours * 60;
  }
  return 0;
}

// Success has two forms, so a caller must look at the text too: 30 succeeds with a warning, 120
// with an empty text. An estimate of 0, meaning unknown, passes both tests and gives the empty
// text.
base::Result<std::string> ValidateFrequency(std::string_view, std::int64_t minutes) {
  if (minutes > 0 && minutes < kMinIntervalMinutes)
    return base::Fail(
        base::Errorf("调度频率过高：最低支持 %d 分钟间隔，当前为 %d 分钟", kMinIntervalMinutes, minutes));
  if (minutes >= kMinIntervalMinutes && minutes < kRecommendedMinIntervalMinutes)
    return base::Format("⚠️  调度间隔为 %d 分钟，低于建议的最低 %d 分钟（1 小时），可能造成性能问题", minutes,
                        kRecommendedMinIntervalMinutes);
  return std::string();
}

}  // namespace cronutil
