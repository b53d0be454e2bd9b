// dataset update-setting and dataset schedule: the schedule their flags
// build, the data-setting bodies and the flags' records.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json.h"
#include "commands/dataset/data_setting.h"
#include "commands/dataset/priority.h"
#include "commands/root.h"
#include "../support/flag_records.h"

namespace commands {
namespace {

using base::json::Value;

// Turns a config text into the object the body builders take. A text that doesn't parse is
// reported and yields an empty object, so the loop goes on to the next case.
base::json::Object ParseObject(std::string_view text) {
  auto v = base::json::Parse(text);
  EXPECT_TRUE(v && v->IsObject()) << text;
  return v ? v->AsObject() : base::json::Object{};
}

// Checks the type and value that scheduleFromFlags() builds, or its refusal. The value is itself
// JSON held in a string, so it is compared as text.
TEST(DatasetSchedule, FlagSetsAndTheSchedulesTheyBuild) {
  struct Case {
    const char* name;
    datasetScheduleFlags flags;
    const char* type;     // the pair built, when accepted
    const char* value;
    const char* err;      // the refusal, else null
    bool warns = false;
  };
  // Sets all seven members used here, so no default such as hour 2 slips in unnoticed; the
  // defaults case uses datasetScheduleFlags{} instead. A case can thus put 99 into a number its
  // mode should ignore.
  auto flags = [](std::string type, std::int64_t hour, std::int64_t minute, std::int64_t interval,
                  std::string dow = "", std::string dom = "", bool disable = false) {
    datasetScheduleFlags f;
    f.cronType = std::move(type);
    f.hour = hour;
    f.minute = minute;
    f.interval = interval;
    f.dayOfWeek = std::move(dow);
    f.dayOfMonth = std::move(dom);
    f.disable = disable;
    return f;
  };
  // The numbers sit on the limits: 23:59 passes, hour 24 and minute 60 don't; 4 minutes is
  // refused, 5 and 30 are accepted with a warning, 60 and 90 without. A 99 shows what is ignored:
  // the hour by hourly, hour and minute by minute and by disable. Hours and minutes are padded to
  // two digits, while day 07 becomes 7. Weekdays are upper-cased, mon to MON, but the type isn't,
  // so Daily is unknown. Weekly checks the day first: MONDAY with hour 24 reports the day.
  const Case cases[] = {
      {"defaults", datasetScheduleFlags{}, "DAILY", R"({"hours":"02","minute":"00"})", nullptr},
      {"daily", flags("daily", 23, 59, 0), "DAILY", R"({"hours":"23","minute":"59"})", nullptr},
      {"daily hour out of range", flags("daily", 24, 0, 0), nullptr, nullptr, "--hour 取值范围 0-23，当前为 24"},
      {"daily minute out of range", flags("daily", 1, 60, 0), nullptr, nullptr, "--minute 取值范围 0-59，当前为 60"},
      {"daily in capitals", flags("Daily", 2, 0, 0), nullptr, nullptr, "不支持的 cron-type: Daily"},
      {"unknown type", flags("yearly", 2, 0, 0), nullptr, nullptr, "不支持的 cron-type: yearly"},
      {"disable ignores the rest", flags("Daily", 99, 99, 0, "", "", true), "DAILY",
       R"({"hours":"00","minute":"00"})", nullptr},
      {"hourly", flags("hourly", 99, 5, 12), "INTERVAL_HOUR", R"({"intervalHour":"12","minute":"05"})", nullptr},
      {"hourly without interval", flags("hourly", 2, 0, 0), nullptr, nullptr,
       "hourly 模式必须指定 --interval（小时数）"},
      {"hourly negative interval", flags("hourly", 2, 0, -1), nullptr, nullptr,
       "hourly 模式必须指定 --interval（小时数）"},
      {"hourly minute out of range", flags("hourly", 2, 75, 4), nullptr, nullptr,
       "--minute 取值范围 0-59，当前为 75"},
      {"minute every 90", flags("minute", 99, 99, 90), "INTERVAL_MINUTE", R"({"intervalMinute":"90"})", nullptr},
      {"minute every 60", flags("minute", 2, 0, 60), "INTERVAL_MINUTE", R"({"intervalMinute":"60"})", nullptr},
      {"minute every 30 warns", flags("minute", 2, 0, 30), "INTERVAL_MINUTE", R"({"intervalMinute":"30"})", nullptr,
       true},
      {"minute every 5 warns", flags("minute", 2, 0, 5), "INTERVAL_MINUTE", R"({"intervalMinute":"5"})", nullptr,
       true},
      {"minute every 4 is too often", flags("minute", 2, 0, 4), nullptr, nullptr,
       "调度频率过高：最低支持 5 分钟间隔，当前为 4 分钟"},
      {"minute without interval", flags("minute", 2, 0, 0), nullptr, nullptr,
       "minute 模式必须指定 --interval（分钟数）"},
      {"weekly", flags("weekly", 6, 30, 0, "mon"), "WEEKLY", R"({"dow":"MON","hours":"06","minute":"30"})",
       nullptr},
      {"weekly without day", flags("weekly", 6, 30, 0), nullptr, nullptr,
       "weekly 模式必须指定 --day-of-week（如 MON, TUE）"},
      {"weekly two days", flags("weekly", 6, 30, 0, "MON,TUE"), nullptr, nullptr,
       "--day-of-week 仅支持 MON/TUE/WED/THU/FRI/SAT/SUN，当前为 \"MON,TUE\""},
      {"weekly day before time", flags("weekly", 24, 0, 0, "MONDAY"), nullptr, nullptr,
       "--day-of-week 仅支持 MON/TUE/WED/THU/FRI/SAT/SUN，当前为 \"MONDAY\""},
      {"weekly hour out of range", flags("weekly", 24, 0, 0, "SUN"), nullptr, nullptr,
       "--hour 取值范围 0-23，当前为 24"},
      {"monthly", flags("monthly", 2, 0, 0, "", "07"), "MONTHLY", R"({"dom":"7","hours":"02","minute":"00"})",
       nullptr},
      {"monthly last day", flags("monthly", 0, 0, 0, "", "l"), "MONTHLY", R"({"dom":"L","hours":"00","minute":"00"})",
       nullptr},
      {"monthly without day", flags("monthly", 2, 0, 0), nullptr, nullptr,
       "monthly 模式必须指定 --day-of-month（如 1, 15, L）"},
      {"monthly day out of range", flags("monthly", 2, 0, 0, "", "32"), nullptr, nullptr,
       "--day-of-month 仅支持 1-31 或 L（最后一天），当前为 \"32\""},
      {"monthly minute out of range", flags("monthly", 2, -1, 0, "", "1"), nullptr, nullptr,
       "--minute 取值范围 0-59，当前为 -1"},
  };
  for (const Case& c : cases) {
    auto r = scheduleFromFlags(c.flags);
    if (c.err) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().Text(), c.err) << c.name;
      // The refused cases have null for type and value, so they must not reach the comparisons
      // below.
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().Text();
    // A disabled schedule is still built in full, as DAILY at 00:00, with just this switch off.
    EXPECT_EQ(r->cron.EnableSchedule, !c.flags.disable) << c.name;
    EXPECT_EQ(r->cron.CronType, c.type) << c.name;
    EXPECT_EQ(r->cron.Value, c.value) << c.name;
    EXPECT_EQ(!r->warning.empty(), c.warns) << c.name;
  }
}

// A schedule change resends other settings along with the new cron, so what the builder drops or
// invents matters. The whole body is compared as compact text with its members in alphabetical
// order; an extra member fails the case too.
TEST(DatasetSchedule, BodyKeepsTheOtherSettings) {
  struct Case {
    const char* config;
    const char* want;
  };
  // The cron comes from the arguments alone, so the enableSchedule false of the first case is
  // replaced. An empty or non-string priority becomes MEDIUM, while HIGH is kept. sourceType is
  // not among the settings sent, so the second body lacks it.
  const Case cases[] = {
      // No incremental setting: the default one; nothing else is invented.
      {R"({"priority":"","cron":{"enableSchedule":false}})",
       R"({"cron":{"cronType":"WEEKLY","enableSchedule":true,"value":"v"},"priority":"MEDIUM",)"
       R"("vexoIndexIncrementalUpdateSetting":{"enabled":false,"preClean":{"enabled":false,"rule":""},"query":""}})"},
      // The dataset's own settings, resent as read.
      {R"({"priority":"HIGH","vexoIndexIncrementalUpdateSetting":{"enabled":true,"x":1},)"
       R"("realTimeUpdateSetting":{"enabled":true},"directConnectUpdateSetting":{"a":2},"sourceType":"S"})",
       R"({"cron":{"cronType":"WEEKLY","enableSchedule":true,"value":"v"},"directConnectUpdateSetting":{"a":2},)"
       R"("priority":"HIGH","realTimeUpdateSetting":{"enabled":true},)"
       R"("vexoIndexIncrementalUpdateSetting":{"enabled":true,"x":1}})"},
      // Members of another type count as absent.
      {R"({"priority":3,"realTimeUpdateSetting":"on","vexoIndexIncrementalUpdateSetting":[]})",
       R"({"cron":{"cronType":"WEEKLY","enableSchedule":true,"value":"v"},"priority":"MEDIUM",)"
       R"("vexoIndexIncrementalUpdateSetting":{"enabled":false,"preClean":{"enabled":false,"rule":""},"query":""}})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(base::json::WriteCompact(buildDatasetScheduleBody(ParseObject(c.config), true, "WEEKLY", "v")), c.want)
        << c.config;
}

// The body is the current settings with the given flags laid over them. Inside the incremental
// setting, members without an override must come back as read, including preSql, k and extra.
TEST(DatasetUpdateSetting, BodyStartsFromTheCurrentSettings) {
  // These values differ from the defaults (LOW rather than MEDIUM, cron and incremental update
  // on), so a body that fell back on the defaults would show it.
  const char* kOn =
      R"({"priority":"LOW","cron":{"enableSchedule":true,"cronType":"DAILY","value":"x"},)"
      R"("vexoIndexIncrementalUpdateSetting":{"enabled":true,"query":"q0","preClean":{"enabled":true,"rule":"r0",)"
      R"("k":1},"preSql":"p","autoSynchronizeSchema":false,"extra":7}})";
  const char* kCron = R"("cron":{"cronType":"DAILY","enableSchedule":true,"value":"x"})";
  // Sent when the config has no cron: switched off, daily at 00:00. The value is a string that
  // holds JSON, hence the escaped quotes.
  const char* kDefaultCron = R"("cron":{"cronType":"DAILY","enableSchedule":false,"value":"{\"hours\":\"00\",\"minute\":\"00\"}"})";
  struct Case {
    const char* name;
    const char* config;
    // Members a case doesn't name stay unset and leave the current value alone. Unset is not
    // false: .enabled = false switches the update off, leaving it out keeps true.
    incrementalOverrides inc;
    std::optional<bool> autoSync;
    // Empty keeps the current priority, or gives MEDIUM where there is none.
    const char* priority;
    std::string want;
  };
  // With kOn, q1 replaces q0 while enabled stays true, and a new rule leaves preClean.enabled and
  // k as they were. Without a setting the defaults are filled in before the flags apply, so
  // .preClean = true gives enabled true with an empty rule. Auto sync alone adds just its own
  // member to {"enabled":true}, with no query or preClean. In the last case the unusable preClean
  // "x" gives way to an object, while the query 5, which no flag touches, is sent back as it is.
  const Case cases[] = {
      {"the SQL alone keeps incremental update on", kOn, {.query = "q1"}, std::nullopt, "",
       std::string("{") + kCron +
           R"(,"priority":"LOW","vexoIndexIncrementalUpdateSetting":{"autoSynchronizeSchema":false,"enabled":true,)"
           R"("extra":7,"preClean":{"enabled":true,"k":1,"rule":"r0"},"preSql":"p","query":"q1"}})"},
      {"switching off keeps the query and pre-clean", kOn, {.enabled = false}, std::nullopt, "",
       std::string("{") + kCron +
           R"(,"priority":"LOW","vexoIndexIncrementalUpdateSetting":{"autoSynchronizeSchema":false,"enabled":false,)"
           R"("extra":7,"preClean":{"enabled":true,"k":1,"rule":"r0"},"preSql":"p","query":"q0"}})"},
      {"the pre-clean rule alone", kOn, {.preCleanRule = "r1"}, true, "",
       std::string("{") + kCron +
           R"(,"priority":"LOW","vexoIndexIncrementalUpdateSetting":{"autoSynchronizeSchema":true,"enabled":true,)"
           R"("extra":7,"preClean":{"enabled":true,"k":1,"rule":"r1"},"preSql":"p","query":"q0"}})"},
      {"priority alone resends the setting", kOn, {}, std::nullopt, "HIGH",
       std::string("{") + kCron +
           R"(,"priority":"HIGH","vexoIndexIncrementalUpdateSetting":{"autoSynchronizeSchema":false,"enabled":true,)"
           R"("extra":7,"preClean":{"enabled":true,"k":1,"rule":"r0"},"preSql":"p","query":"q0"}})"},
      {"priority alone without a setting", R"({})", {}, std::nullopt, "HIGH",
       std::string("{") + kDefaultCron +
           R"(,"priority":"HIGH","vexoIndexIncrementalUpdateSetting":{"enabled":false,)"
           R"("preClean":{"enabled":false,"rule":""},"query":""}})"},
      {"auto sync alone", R"({"priority":"MEDIUM","vexoIndexIncrementalUpdateSetting":{"enabled":true}})", {}, true, "",
       std::string("{") + kDefaultCron +
           R"(,"priority":"MEDIUM","vexoIndexIncrementalUpdateSetting":{"autoSynchronizeSchema":true,"enabled":true}})"},
      {"flags on a dataset without a setting", R"({"priority":""})", {.enabled = true, .query = "q", .preClean = true},
       false, "",
       std::string("{") + kDefaultCron +
           R"(,"priority":"MEDIUM","vexoIndexIncrementalUpdateSetting":{"autoSynchronizeSchema":false,)"
           R"("enabled":true,"preClean":{"enabled":true,"rule":""},"query":"q"}})"},
      {"missing members start from the defaults",
       R"({"vexoIndexIncrementalUpdateSetting":{"preClean":"x","query":5}})", {.preClean = false}, std::nullopt, "",
       std::string("{") + kDefaultCron +
           R"(,"priority":"MEDIUM","vexoIndexIncrementalUpdateSetting":{"enabled":false,)"
           R"("preClean":{"enabled":false,"rule":""},"query":5}})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(base::json::WriteCompact(
                  buildDatasetUpdateSettingBody(ParseObject(c.config), c.inc, c.autoSync, c.priority)),
              c.want)
        << c.name;
}

TEST(DatasetUpdateSetting, DirectBody) {
  // This body leaves out the priority and carries the cron, the direct setting and, if it is an
  // object, realTimeUpdateSetting. Within the direct setting k stays, and just
  // autoSynchronizeSchema turns from true to false.
  EXPECT_EQ(base::json::WriteCompact(buildDirectAutoSyncSchemaBody(
                ParseObject(R"({"priority":"HIGH","cron":{"a":1},"realTimeUpdateSetting":{"enabled":true},)"
                            R"("directConnectUpdateSetting":{"autoSynchronizeSchema":true,"k":"v"}})"),
                false)),
            R"({"cron":{"a":1},"directConnectUpdateSetting":{"autoSynchronizeSchema":false,"k":"v"},)"
            R"("realTimeUpdateSetting":{"enabled":true}})");
  // With nothing usable in the config, the default cron is sent, the direct setting is made with
  // its one member, and the number under realTimeUpdateSetting is dropped.
  EXPECT_EQ(base::json::WriteCompact(buildDirectAutoSyncSchemaBody(ParseObject(R"({"realTimeUpdateSetting":1})"), true)),
            R"({"cron":{"cronType":"DAILY","enableSchedule":false,"value":"{\"hours\":\"00\",\"minute\":\"00\"}"},)"
            R"("directConnectUpdateSetting":{"autoSynchronizeSchema":true}})");
}

TEST(DatasetUpdateSetting, Priority) {
  struct Case {
    const char* in;
    const char* want;  // null: refused
  };
  // Surrounding blanks and letter case don't matter, so " low" with a tab after it gives LOW.
  // Exactly one level has to remain: an empty text and the list HIGH,LOW are refused.
  const Case cases[] = {
      {"HIGH", "HIGH"}, {" low\t", "LOW"}, {"Medium", "MEDIUM"}, {"urgent", nullptr}, {"", nullptr}, {"HIGH,LOW", nullptr},
  };
  for (const Case& c : cases) {
    auto r = normalizeUpdatePriority(c.in);
    if (c.want) {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error().Text(), std::string("--priority 取值无效: \"") + c.in + "\"，可选: LOW/MEDIUM/HIGH");
    }
  }
}

// Looks up both commands in the full program, so a flag that is renamed, retyped or reworded fails
// here.
TEST(DatasetSettings, FlagRecords) {
  auto p = NewProgram();
  using cli::FlagType;
  // auto-sync-schema takes on or off as text and is not a bool flag, which lets leaving it out be
  // told from off. The body builder takes the same three states as an optional bool.
  const testsupport::FlagWant updateSetting[] = {
      {"incremental", "", FlagType::kBool, "", "启用增量更新"},
      {"incremental-sql", "", FlagType::kString, "", "增量更新 SQL（应使用时间宏如 {{{today}}}、{{{yesterday}}}）"},
      {"preclean", "", FlagType::kBool, "", "启用先删后插（preClean）"},
      {"preclean-rule", "", FlagType::kString, "", "先删后插规则（SQL WHERE 条件）"},
      {"priority", "", FlagType::kString, "", "更新优先级: HIGH, MEDIUM, LOW（默认保持原值）"},
      {"auto-sync-schema", "", FlagType::kString, "",
       "自动更新数据结构开关: on 或 off（更新时检测到源端新增列自动加入结构；缺列结构保持不变）"},
      {"dry-run", "", FlagType::kBool, "", "读取当前配置并输出合并后的请求体，不提交更新"},
  };
  // The fourth member is the default as text, with strings in quotes: "daily" for cron-type and 2
  // for hour. The zero default of minute appears as empty text. This agrees with
  // datasetScheduleFlags{}, which builds DAILY at 02:00 above.
  const testsupport::FlagWant schedule[] = {
      {"cron-type", "", FlagType::kString, "\"daily\"", "调度类型: daily, hourly, minute, weekly, monthly"},
      {"hour", "", FlagType::kInt, "2", "执行小时（0-23，默认 2）"},
      {"minute", "", FlagType::kInt, "", "执行分钟（0-59，默认 0）"},
      {"interval", "", FlagType::kInt, "", "间隔数（hourly 为小时数，minute 为分钟数）"},
      {"day-of-week", "", FlagType::kString, "", "星期几: MON, TUE, WED, THU, FRI, SAT, SUN"},
      {"day-of-month", "", FlagType::kString, "", "每月几号: 1-31 或 L（最后一天）"},
      {"disable", "", FlagType::kBool, "", "关闭定时更新"},
      {"dry-run", "", FlagType::kBool, "", "读取当前配置并输出合并后的请求体，不提交更新"},
  };
  cli::Command* cmd = p->root->Find({"dataset", "update-setting"});
  ASSERT_NE(cmd, nullptr);
  testsupport::ExpectFlags(*cmd, updateSetting);
  cmd = p->root->Find({"dataset", "schedule"});
  ASSERT_NE(cmd, nullptr);
  testsupport::ExpectFlags(*cmd, schedule);
}

}  // namespace
}  // namespace commands
