/*
 * Sets the display name of one dataset field. Both flags are checked before a client is requested,
 * and the column is fetched before the write, so a failed lookup ends the run with nothing
 * changed. The fetched column also supplies the field name for the success line, which rests on
 * the POST result alone: the field is not read again.
 */
#include "base/fmt.h"
#include "commands/fields/fields.h"
#include "commands/root.h"
#include "commands/validators.h"

namespace commands {

base::Result<void> checkFdIdFlag(std::string_view fdId) {
  // The validator's error is wrapped so that the message names the flag the user has to correct.
  if (auto r = validateURLPathID("fdId", fdId); !r)
    return base::Fail(base::Errorf("必须通过 --fd-id 指定有效的字段 ID: %w", r.error()));
  return {};
}

std::unique_ptr<cli::Command> newDatasetAliasCmd(Program& p) {
  auto flags = std::make_shared<datasetAliasFlags>();
  auto cmd = std::make_unique<cli::Command>("alias <ds_id> --fd-id <fd_id> --alias <alias>", "更新数据集字段展示名");
  cmd->longText =
      "更新数据集字段的 alias（展示名）。\n"
      "新版 ETL 算子以字段的 alias 作为输入列名，字段没有 alias 时才回退到其原始名称。\n"
      "结果可用 vexods dataset fields 查看：列“原始名称”为 name，列“字段名称”为 alias。";
  cli::FlagSet& f = cmd->Flags();
  f.String("fd-id", "", "", "字段 ID", &flags->fdId);
  f.String("alias", "", "", "字段展示名", &flags->alias);
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runDatasetAlias(env, args.at(0), *flags);
  });
  return cmd;
}

base::Result<void> runDatasetAlias(Env& env, std::string_view dsId, const datasetAliasFlags& flags) {
  if (auto r = checkFdIdFlag(flags.fdId); !r) return r;
  // An omitted flag and an explicit empty value look the same here, so this command cannot clear
  // an alias.
  if (flags.alias.empty()) return base::Fail(base::NewError("必须通过 --alias 指定字段展示名"));
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto column = fetchDatasetColumn(**client, dsId, flags.fdId);
  if (!column) return base::Fail(column.error());

  const base::json::Object body = {{"alias", flags.alias}};
  const std::string path = datasetColumnPath("/api/oriput/data-source/", dsId, flags.fdId) + "/alias";
  if (auto r = (*client)->Do("POST", path, base::json::WriteCompact(body)); !r)
    return base::Fail(base::Errorf("更新字段 alias 失败: %w", r.error()));
  env.out << base::Format("✓ 字段 alias 已更新: %s (%s) -> %s\n", flags.fdId,
                          base::json::GetString(column->field.AsObject(), "name"), flags.alias);
  env.out << base::Format("  可执行: vexods dataset fields %s\n", dsId);
  return {};
}

}  // namespace commands
