/*
 * Checks the helpers that turn schedule options into a stored cron setting and judge how often it
 * runs. Validators test the hour, minute and day; builders write the setting as a type plus a JSON
 * text; EstimateIntervalMinutes turns such a pair back into minutes, and ValidateFrequency grades
 * a number of minutes. The builders return a plain setting with no error, so bad input has to be
 * stopped by the validators beforehand.
 */
#include "cronutil/cron.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace cronutil {
namespace {

TEST(Cronutil, ValidateHourMinute) {
  struct Case {
    std::int64_t hour, minute;
    const char* err;  // null: accepted
  };
  // Both ends of each range are accepted, and the message repeats the number that was refused.
  const Case cases[] = {
      {0, 0, nullptr},
      {23, 59, nullptr},
      {24, 0, "--hour 取值范围 0-23，当前为 24"},
      {-1, 0, "--hour 取值范围 0-23，当前为 -1"},
      {23, 60, "--minute 取值范围 0-59，当前为 60"},
      {12, -1, "--minute 取值范围 0-59，当前为 -1"},
      {99, 99, "--hour 取值范围 0-23，当前为 99"},  // the hour is tested first
  };
  for (const Case& c : cases) {
    auto r = ValidateHourMinute(c.hour, c.minute);
    if (!c.err) {
      EXPECT_TRUE(r) << c.hour << ":" << c.minute;
    } else {
      ASSERT_FALSE(r) << c.hour << ":" << c.minute;
      EXPECT_EQ(r.error().Text(), c.err);
    }
  }
}

TEST(Cronutil, ValidateDays) {
  struct Case {
    bool weekly;
    std::string in;
    std::optional<std::string> want;  // none: refused
  };
  // The result is a normalised form, so callers must use it and not their input. Blanks are
  // trimmed and letters raised; a day of the month is parsed and printed again, which turns "+5"
  // into "5" and "07" into "7". Lists such as "MON,TUE" are refused: one day only.
  const Case cases[] = {
      {true, " fri", "FRI"},
      {true, "Sun\t", "SUN"},
      {true, "MON", "MON"},
      {true, "MON,TUE", std::nullopt},
      {true, "MONDAY", std::nullopt},
      {true, "", std::nullopt},
      {false, "l", "L"},
      {false, " L ", "L"},
      {false, "31", "31"},
      {false, " 1 ", "1"},
      {false, "+5", "5"},
      {false, "07", "7"},
      {false, "0", std::nullopt},
      {false, "32", std::nullopt},
      {false, "-1", std::nullopt},
      {false, "L1", std::nullopt},
      {false, "1.0", std::nullopt},
      {false, "", std::nullopt},
  };
  for (const Case& c : cases) {
    // Both validators return the same type, so one flag can choose between them for each row.
    auto r = c.weekly ? ValidateDayOfWeek(c.in) : ValidateDayOfMonth(c.in);
    if (c.want) {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, *c.want);
    } else {
      EXPECT_FALSE(r) << c.in;
    }
  }
  // The refused text is quoted as typed.
  EXPECT_EQ(ValidateDayOfWeek("mon,\"tue\"").error().Text(),
            "--day-of-week 仅支持 MON/TUE/WED/THU/FRI/SAT/SUN，当前为 \"mon,\\\"tue\\\"\"");
  EXPECT_EQ(ValidateDayOfMonth(" L1").error().Text(), "--day-of-month 仅支持 1-31 或 L（最后一天），当前为 \" L1\"");
}

TEST(Cronutil, Builders) {
  struct Case {
    CronSetting got;
    bool enabled;
    const char* type;
    const char* value;
  };
  // The JSON is compared as text, so member order and the absence of blanks matter. Every value is
  // a string, and clock parts are padded to two digits: 6 and 30 give "06" and "30". A disabled
  // setting still carries a valid type and time, daily at 00:00.
  const Case cases[] = {
      {BuildDailyCron(2, 0), true, "DAILY", R"({"hours":"02","minute":"00"})"},
      {BuildDailyCron(23, 59), true, "DAILY", R"({"hours":"23","minute":"59"})"},
      {BuildHourlyCron(12, 5), true, "INTERVAL_HOUR", R"({"intervalHour":"12","minute":"05"})"},
      {BuildMinuteCron(30), true, "INTERVAL_MINUTE", R"({"intervalMinute":"30"})"},
      {BuildMinuteCron(120), true, "INTERVAL_MINUTE", R"({"intervalMinute":"120"})"},
      {BuildWeeklyCron("MON", 6, 30), true, "WEEKLY", R"({"dow":"MON","hours":"06","minute":"30"})"},
      {BuildMonthlyCron("L", 7, 0), true, "MONTHLY", R"({"dom":"L","hours":"07","minute":"00"})"},
      {DisabledCron(), false, "DAILY", R"({"hours":"00","minute":"00"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.EnableSchedule, c.enabled) << c.value;
    EXPECT_EQ(c.got.CronType, c.type) << c.value;
    EXPECT_EQ(c.got.Value, c.value);
  }
}

TEST(Cronutil, EstimateIntervalMinutes) {
  struct Case {
    const char* type;
    const char* value;
    std::int64_t want;
  };
  // The first three types have fixed lengths and never look at the value: 24 * 60 = 1440, seven
  // days make 10080, and thirty make 43200. Interval types read their own member, so four hours
  // give 240. Zero means no estimate: an unknown type, a type in lower case, broken JSON, or a
  // single member that is not a string, even an unrelated one. The huge hour count stops at the
  // largest multiple of 60 that fits in 64 bits.
  const Case cases[] = {
      {"DAILY", "", 1440},
      {"WEEKLY", "not json", 10080},
      {"MONTHLY", "{}", 43200},
      {"INTERVAL_HOUR", R"({"intervalHour":"4","minute":"00"})", 240},
      {"INTERVAL_MINUTE", R"({"intervalMinute":"30"})", 30},
      {"INTERVAL_MINUTE", R"({"intervalMinute":"x"})", 0},
      {"INTERVAL_MINUTE", R"({"intervalMinute":30})", 0},  // the value holds strings only
      {"INTERVAL_MINUTE", R"({"intervalMinute":"30","n":1})", 0},
      {"INTERVAL_MINUTE", R"({"minute":"30"})", 0},
      {"INTERVAL_HOUR", "[1]", 0},
      {"INTERVAL_HOUR", "{", 0},
      {"INTERVAL_HOUR", R"({"intervalHour":"9223372036854775807"})", INT64_MAX / 60 * 60},  // held, never wrapped
      {"HOURLY", R"({"intervalHour":"4"})", 0},
      {"daily", "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(EstimateIntervalMinutes(c.type, c.value), c.want) << c.type << " " << c.value;
}

TEST(Cronutil, ValidateFrequency) {
  struct Case {
    std::int64_t minutes;
    const char* err;      // null: no error
    const char* warning;  // the warning text, "" for none
  };
  // Intervals of 1 to 4 minutes are refused, 5 to 59 pass with a warning, and 60 or more pass
  // silently. Zero and below pass silently too, so a schedule whose estimate is 0 is not refused.
  const Case cases[] = {
      {1, "调度频率过高：最低支持 5 分钟间隔，当前为 1 分钟", ""},
      {4, "调度频率过高：最低支持 5 分钟间隔，当前为 4 分钟", ""},
      {5, nullptr, "\u26a0\ufe0f  调度间隔为 5 分钟，低于建议的最低 60 分钟（1 小时），可能造成性能问题"},
      {30, nullptr, "\u26a0\ufe0f  调度间隔为 30 分钟，低于建议的最低 60 分钟（1 小时），可能造成性能问题"},
      {59, nullptr, "\u26a0\ufe0f  调度间隔为 59 分钟，低于建议的最低 60 分钟（1 小时），可能造成性能问题"},
      {60, nullptr, ""},
      {240, nullptr, ""},
      {0, nullptr, ""},
      {-3, nullptr, ""},
  };
  for (const Case& c : cases) {
    auto r = ValidateFrequency("INTERVAL_MINUTE", c.minutes);
    if (c.err) {
      ASSERT_FALSE(r) << c.minutes;
      EXPECT_EQ(r.error().Text(), c.err);
    } else {
      ASSERT_TRUE(r) << c.minutes;
      // A warning is carried by the successful result, so callers have to look at the text as
      // well: empty means there is nothing to show.
      EXPECT_EQ(*r, c.warning);
    }
  }
}

}  // namespace
}  // namespace cronutil
