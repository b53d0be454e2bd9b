/*
 * Fetches one dataset's detail and prints it as readable text, or as the server's own body. The
 * command's handler passes the ID to runDatasetGet, which makes the request and chooses the form
 * of output. writeDatasetInfo then renders the decoded payload: basic properties first, settings
 * found under "config" next, the field table last. Most optional settings are left out when empty,
 * so a missing line means that the server gave no value.
 */
#include "commands/dataset/dataset.h"

#include "base/fmt.h"
#include "commands/dataset/shared.h"
#include "commands/root.h"

namespace commands {

using base::json::Value;

// ---- dataset get ----------------------------------------------------------

std::unique_ptr<cli::Command> newDatasetGetCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("get <ds_id>", "获取数据集详情");
  cmd->longText = "获取数据集的详细信息，包括字段结构和基本属性。";
  cmd->runE = p.Handler([](Env& env, cli::Command&, const cli::Args& args) {
    return runDatasetGet(env, args.at(0));
  });
  return cmd;
}

base::Result<void> runDatasetGet(Env& env, std::string_view dsId) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("GET", "/api/data-source/" + std::string(dsId), "");
  if (!text) return base::Fail(base::Errorf("获取数据集详情失败: %w", text.error()));
  // Tested before decoding, so raw output doesn't depend on the body being valid JSON.
  if (env.flags.raw) return printText(env, *text);
  auto decoded = base::json::unwrapJSON(*text);
  // A body that can't be decoded is no error: it is printed as received, so the user still sees
  // the answer.
  if (!decoded) return printText(env, *text);
  writeDatasetInfo(env.out, base::json::payloadOf(*decoded), dsId, env.flags.format);
  return {};
}

void writeDatasetInfo(std::ostream& os, const Value& detail, std::string_view dsId, std::string_view format) {
  using base::Format;
  const base::json::Object& d = detail.AsObject();
  std::string out;
  out += Format("# 数据集: %s\n\n", base::json::GetString(d, "name"));
  out += Format("  dsId:       %s\n", dsId);
  out += Format("  类型:       %s\n", base::json::GetString(d, "displayType"));
  // The counts are read as JSON numbers; %.0f prints 1234567 in full, without decimals or an
  // exponent.
  out += Format("  行数:       %.0f\n", base::json::GetNumber(d, "rowCount"));
  out += Format("  列数:       %.0f\n", base::json::GetNumber(d, "colCount"));
  if (std::string acId = base::json::GetString(d, "acId"); !acId.empty()) out += Format("  acId:       %s\n", acId);
  if (std::string status = datasetExecutionStatus(detail); !status.empty())
    out += Format("  状态:       %s\n", status);
  if (std::string desc = base::json::GetString(d, "description"); !desc.empty())
    out += Format("  描述:       %s\n", desc);
  out += Format("  创建时间:   %s\n", base::json::GetString(d, "ctime"));
  out += Format("  更新时间:   %s\n", base::json::GetString(d, "utime"));

  if (const base::json::Object* config = base::json::GetObject(d, "config")) {
    if (std::string priority = base::json::GetString(*config, "priority"); !priority.empty())
      out += Format("  优先级:     %s\n", priority);
    if (const base::json::Array* keys = base::json::GetArray(*config, "primaryKeyColumns")) {
      std::string joined;
      // `any` records that a key was written, which an empty `joined` couldn't tell if the first
      // key were an empty string. The keys ["id", 5, "day"] give "id, day", and a list without
      // strings gives no line.
      bool any = false;
      for (const Value& k : *keys) {
        if (!k.IsString()) continue;
        if (any) joined += ", ";
        joined += k.AsString();
        any = true;
      }
      if (any) out += Format("  主键列:     %s\n", joined);
    }
    // This section appears whenever the object exists, even with "enabled" false. The schedule
    // section below appears only when its "enableSchedule" is true, which is why that one can
    // print a constant true.
    if (const base::json::Object* inc = base::json::GetObject(*config, "vexoIndexIncrementalUpdateSetting")) {
      out += "\n## 增量更新配置\n\n";
      out += Format("  启用:       %v\n", base::json::GetBool(*inc, "enabled"));
      if (std::string query = base::json::GetString(*inc, "query"); !query.empty())
        out += Format("  增量 SQL:   %s\n", query);
      if (const base::json::Object* preClean = base::json::GetObject(*inc, "preClean")) {
        out += Format("  先删后插:   %v\n", base::json::GetBool(*preClean, "enabled"));
        if (std::string rule = base::json::GetString(*preClean, "rule"); !rule.empty())
          out += Format("  删除规则:   %s\n", rule);
      }
    }
    if (const base::json::Object* cron = base::json::GetObject(*config, "cron");
        cron && base::json::GetBool(*cron, "enableSchedule")) {
      out += "\n## 定时更新\n\n";
      out += Format("  启用:       %v\n", true);
      out += Format("  类型:       %s\n", base::json::GetString(*cron, "cronType"));
      if (std::string value = base::json::GetString(*cron, "value"); !value.empty())
        out += Format("  配置:       %s\n", value);
    }
    if (const base::json::Object* tq = base::json::GetObject(*config, "tableQuery")) {
      const std::string queryType = base::json::GetString(*tq, "queryType");
      const std::string table = base::json::GetString(*tq, "table");
      // The query type or the table name opens this section; the SQL text alone doesn't.
      if (!queryType.empty() || !table.empty()) {
        out += "\n## 数据查询\n\n";
        if (!queryType.empty()) out += Format("  查询类型:   %s\n", queryType);
        if (!table.empty()) out += Format("  表名:       %s\n", table);
        if (std::string sql = base::json::GetString(*tq, "query"); !sql.empty())
          out += Format("  SQL:        %s\n", sql);
      }
    }
  }

  // Either list is enough, so a dataset with only virtual columns still gets a table. With both
  // empty, neither heading nor table is printed.
  bool hasFields = false;
  for (const char* member : {"columns", "virtualColumns"})
    if (const base::json::Array* a = base::json::GetArray(d, member); a && !a->empty()) hasFields = true;
  if (hasFields) out += "\n## 字段列表\n\n";
  // The collected text has to be written before the table, which goes straight to the stream;
  // otherwise the table would come before its own heading.
  os << out;
  if (hasFields) output::writeTable(os, buildInfoFieldTable(collectDatasetFields(detail)), format);
}

}  // namespace commands
