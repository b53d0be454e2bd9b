/*
 * Turns the flags of one call into a cron setting and posts it to a dataset along with the update
 * settings the dataset already has. The flags are checked before the dataset is read, so a bad
 * time or interval costs no request for its detail. After that the detail is read, its "config" is
 * merged with the new cron into one request body, and the body is printed. A dry run ends there
 * with a plan; otherwise the body is posted and the answer reported.
 */
#include "base/fmt.h"
#include "commands/dataset/data_setting.h"
#include "commands/dataset/guard.h"
#include "commands/dataset/shared.h"
#include "commands/root.h"

namespace commands {

namespace json = base::json;
using json::Object;
using json::Value;

// ---- dataset schedule -------------------------------------------------------

std::unique_ptr<cli::Command> newDatasetScheduleCmd(Program& p, std::shared_ptr<datasetScheduleFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("schedule <ds_id>", "配置数据集定时更新");
  cmd->longText =
      "配置抽取类数据集的定时更新。\n"
      "\n"
      "调度类型（--cron-type）:\n"
      "  daily    每天（默认），使用 --hour 和 --minute\n"
      "  hourly   每 N 小时，--interval 为小时数\n"
      "  minute   每 N 分钟，--interval 为分钟数（至少 5）\n"
      "  weekly   每周，使用 --day-of-week 和时间（--hour、--minute）\n"
      "  monthly  每月，使用 --day-of-month 和时间（--hour、--minute）\n"
      "\n"
      "安全限制: 最高每 5 分钟执行一次；间隔低于 1 小时会给出性能警告。\n"
      "\n"
      "示例:\n"
      "  # 每天 02:00 更新\n"
      "  vexods dataset schedule <ds_id> --cron-type daily --hour 2 --minute 0\n"
      "\n"
      "  # 每 4 小时更新一次\n"
      "  vexods dataset schedule <ds_id> --cron-type hourly --interval 4\n"
      "\n"
      "  # 每周一 06:00 更新\n"
      "  vexods dataset schedule <ds_id> --cron-type weekly --day-of-week MON --hour 6 --minute 0\n"
      "\n"
      "  # 关闭定时更新\n"
      "  vexods dataset schedule <ds_id> --disable";
  cli::FlagSet& f = cmd->Flags();
  // With no flags at all the defaults here give a daily run at 02:00, since cron-type is "daily",
  // hour is 2 and minute is 0.
  f.String("cron-type", "", "daily", "调度类型: daily, hourly, minute, weekly, monthly", &flags->cronType);
  f.Int("hour", "", 2, "执行小时（0-23，默认 2）", &flags->hour);
  f.Int("minute", "", 0, "执行分钟（0-59，默认 0）", &flags->minute);
  // The default 0 doubles as "not given": cronFromFlags refuses an interval of 0 or less for
  // hourly and minute, and the other types do not look at it.
  f.Int("interval", "", 0, "间隔数（hourly 为小时数，minute 为分钟数）", &flags->interval);
  f.String("day-of-week", "", "", "星期几: MON, TUE, WED, THU, FRI, SAT, SUN", &flags->dayOfWeek);
  f.String("day-of-month", "", "", "每月几号: 1-31 或 L（最后一天）", &flags->dayOfMonth);
  f.Bool("disable", "", false, "关闭定时更新", &flags->disable);
  f.Bool("dry-run", "", false, "读取当前配置并输出合并后的请求体，不提交更新", &flags->dryRun);
  // The flag set holds raw addresses into *flags, so the handler captures the shared_ptr by value:
  // the object lives at least as long as the command's handler does.
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runDatasetSchedule(env, args.at(0), *flags);
  });
  return cmd;
}

void registerDatasetSchedule(Program& p) {
  cli::Command* dataset = p.root->FindChild("dataset");
  if (!dataset) return;  // the dataset step has not run
  dataset->AddCommand(newDatasetScheduleCmd(p, std::make_shared<datasetScheduleFlags>()));
}

namespace {

// The first match wins, and `disable` is tested before the type, so --disable succeeds even beside
// an unknown --cron-type. Type names are compared as typed: "Daily" matches nothing and ends in
// the error at the bottom. Flags the chosen type does not use are ignored without a message, for
// instance --day-of-week with daily.
base::Result<cronutil::CronSetting> cronFromFlags(const datasetScheduleFlags& f) {
  using namespace cronutil;
  if (f.disable) return DisabledCron();
  if (f.cronType == "daily") {
    if (auto r = ValidateHourMinute(f.hour, f.minute); !r) return base::Fail(r.error());
    return BuildDailyCron(f.hour, f.minute);
  }
  if (f.cronType == "hourly") {
    if (f.interval <= 0) return base::Fail(base::NewError("hourly 模式必须指定 --interval（小时数）"));
    // An hourly schedule has no hour of its own, so a valid 0 stands in and only the minute is
    // really tested. With --interval 4 --minute 30 the call becomes BuildHourlyCron(4, 30).
    if (auto r = ValidateHourMinute(0, f.minute); !r) return base::Fail(r.error());
    return BuildHourlyCron(f.interval, f.minute);
  }
  if (f.cronType == "minute") {
    if (f.interval <= 0) return base::Fail(base::NewError("minute 模式必须指定 --interval（分钟数）"));
    // Only a positive interval is required at this point; how often the result may run is judged
    // later, in scheduleFromFlags.
    return BuildMinuteCron(f.interval);
  }
  if (f.cronType == "weekly") {
    if (f.dayOfWeek.empty()) return base::Fail(base::NewError("weekly 模式必须指定 --day-of-week（如 MON, TUE）"));
    // The validator's result, not the flag's text, is what goes into the cron below.
    auto day = ValidateDayOfWeek(f.dayOfWeek);
    if (!day) return base::Fail(day.error());
    if (auto r = ValidateHourMinute(f.hour, f.minute); !r) return base::Fail(r.error());
    return BuildWeeklyCron(*day, f.hour, f.minute);
  }
  if (f.cronType == "monthly") {
    if (f.dayOfMonth.empty())
      return base::Fail(base::NewError("monthly 模式必须指定 --day-of-month（如 1, 15, L）"));
    auto day = ValidateDayOfMonth(f.dayOfMonth);
    if (!day) return base::Fail(day.error());
    if (auto r = ValidateHourMinute(f.hour, f.minute); !r) return base::Fail(r.error());
    return BuildMonthlyCron(*day, f.hour, f.minute);
  }
  return base::Fail(base::Errorf("不支持的 cron-type: %s", f.cronType));
}

}  // namespace

// Builds the cron first and judges its frequency from the built type and value, so one check
// serves all schedule types and the disabled one. A frequency error stops the command, while a
// warning travels along with the cron for the caller to show.
base::Result<scheduleChoice> scheduleFromFlags(const datasetScheduleFlags& flags) {
  auto cron = cronFromFlags(flags);
  if (!cron) return base::Fail(cron.error());
  const std::int64_t minutes = cronutil::EstimateIntervalMinutes(cron->CronType, cron->Value);
  auto warning = cronutil::ValidateFrequency(cron->CronType, minutes);
  if (!warning) return base::Fail(warning.error());
  return scheduleChoice{std::move(*cron), std::move(*warning)};
}

// Starts from the config just read, so that changing the schedule carries the dataset's other
// update settings along. A missing or empty priority becomes "MEDIUM", and a missing incremental
// setting becomes the default one.
Value buildDatasetScheduleBody(const Object& config, bool enabled, std::string_view cronType,
                               std::string_view value) {
  std::string priority = json::GetString(config, "priority");
  if (priority.empty()) priority = "MEDIUM";
  const Object* incremental = json::GetObject(config, "vexoIndexIncrementalUpdateSetting");
  Object body{
      {"cron", cronObject({enabled, std::string(cronType), std::string(value)})},
      {"priority", priority},
      {"vexoIndexIncrementalUpdateSetting", incremental ? *incremental : defaultIncrementalSetting()},
  };
  // These two have no default: each is copied when the config holds it as an object and is
  // otherwise left out of the body.
  for (const char* kept : {"realTimeUpdateSetting", "directConnectUpdateSetting"})
    if (const Object* setting = json::GetObject(config, kept)) body[kept] = *setting;
  return body;
}

base::Result<void> runDatasetSchedule(Env& env, std::string_view dsId, const datasetScheduleFlags& flags) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto choice = scheduleFromFlags(flags);
  if (!choice) return base::Fail(choice.error());
  // The warning does not stop the command. It goes to the error stream before the dataset is read,
  // so it shows in a dry run too and even if that read fails.
  if (!choice->warning.empty()) env.err << choice->warning << "\n";

  auto detail = readDatasetForDataSetting(env, **client, dsId, kOperableActionSchedule);
  if (!detail) return base::Fail(detail.error());
  const cronutil::CronSetting& cron = choice->cron;
  // The dereference needs "config" to be an object in the detail, so the read above must have
  // succeeded. `cron` refers into `choice`, which has to stay in place until the last output line.
  const Value body = buildDatasetScheduleBody(*json::GetObject(detail->AsObject(), "config"), cron.EnableSchedule,
                                              cron.CronType, cron.Value);
  printDataSettingBody(env, body);
  // The dry run returns after the read and before the POST, so the dataset is not changed.
  if (flags.dryRun)
    return writeDataSettingPlan(env, "dataset schedule", {{"dsId", dsId}, {"disable", flags.disable}}, dsId, body);

  auto text = (*client)->Do("POST", dataSettingPath(dsId), json::WriteCompact(body));
  if (!text) return base::Fail(base::Errorf("更新调度设置失败: %w", text.error()));
  if (env.flags.raw) return printText(env, *text);
  if (flags.disable) {
    env.out << base::Format("✓ 数据集 %s 定时更新已关闭", dsId) << "\n";
    return {};
  }
  env.out << base::Format("✓ 数据集 %s 定时更新已配置", dsId) << "\n";
  env.out << base::Format("  调度类型: %s", cron.CronType) << "\n";
  env.out << base::Format("  配置:     %s", cron.Value) << "\n";
  return {};
}

}  // namespace commands
