/*
 * Supplies what the two data-setting commands share: the path, the reading of the current detail,
 * default and cron objects for the body, and the printing or dry-run plan of the POST. The read
 * has to come first, because the settings to resend come from the "config" it returns. The real
 * write is not sent from here.
 */
#include "commands/dataset/data_setting.h"

#include "base/fmt.h"
#include "commands/dataset/guard.h"
#include "commands/fields/lookup.h"
#include "commands/fields/primary_key.h"
#include "output/dryrun.h"

namespace commands {

namespace json = base::json;

std::string dataSettingPath(std::string_view dsId) { return datasetPath(dsId, "/data-setting"); }

base::Result<json::Value> readDatasetForDataSetting(Env& env, clifetch::APIClient& client, std::string_view dsId,
                                                    std::string_view action) {
  // Progress goes to standard error, so standard output carries just results such as the dry-run
  // plan.
  env.err << base::Format("正在读取数据集 %s 当前配置...", dsId) << "\n";
  auto detail = readDatasetDetail(client, dsId);
  if (!detail) return base::Fail(detail.error());
  if (auto operable = checkDatasetOperable(dsId, *detail, action); !operable) return base::Fail(operable.error());
  // Tested after the guard, so a refusal by the guard is reported first; on success callers may
  // rely on "config" being an object.
  if (!json::GetObject(detail->AsObject(), "config"))
    return base::Fail(base::Errorf("数据集 %s 无 config 信息，可能不是抽取类型", dsId));
  return detail;
}

json::Object cronObject(const cronutil::CronSetting& cron) {
  return {{"enableSchedule", cron.EnableSchedule}, {"cronType", cron.CronType}, {"value", cron.Value}};
}

json::Object defaultIncrementalSetting() {
  return {{"enabled", false}, {"query", ""}, {"preClean", defaultPreCleanSetting()}};
}

json::Object defaultPreCleanSetting() { return {{"enabled", false}, {"rule", ""}}; }

void printDataSettingBody(Env& env, const json::Value& body) {
  if (env.flags.verbose) env.err << base::Format("请求体: %s", json::WriteCompact(body)) << "\n";
}

base::Result<void> writeDataSettingPlan(Env& env, std::string_view command, json::Object target,
                                        std::string_view dsId, const json::Value& body) {
  return output::writeDryRunPlan(env.out, command, json::Value(std::move(target)),
                                 {{"POST", dataSettingPath(dsId), body}},
                                 {"dry-run 已读取线上当前配置并合并请求体，但不会提交 data-setting"});
}

}  // namespace commands
