/*
 * Changes a dataset's update settings by reading the current ones, laying the given flags over
 * them and posting the merged result. The flags first become options that record which were given,
 * so that settings nobody mentioned keep their value. The source type then decides between two
 * body shapes, one for direct-connect datasets and one for the rest. The body is printed before it
 * is sent, and a dry run stops there. When incremental flags were given, the answer is also
 * checked for a refusal to take them over.
 */
#include "base/fmt.h"
#include "base/strings.h"
#include "commands/dataset/data_setting.h"
#include "commands/dataset/guard.h"
#include "commands/dataset/priority.h"
#include "commands/dataset/shared.h"
#include "commands/root.h"

namespace commands {

namespace json = base::json;
using json::Object;
using json::Value;

// ---- dataset update-setting -------------------------------------------------

std::unique_ptr<cli::Command> newDatasetUpdateSettingCmd(Program& p,
                                                         std::shared_ptr<datasetUpdateSettingFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("update-setting <ds_id>", "更新数据集的数据更新设置（增量/preClean）");
  cmd->longText =
      "更新抽取类数据集的增量更新设置：先读取线上当前配置，合并给出的参数后再提交；未给出的参数保持原值。\n"
      "\n"
      "增量 SQL 应使用 BI 时间宏（三层花括号 {{{表达式}}}），而不是数据库函数:\n"
      "  {{{today}}}                    今天\n"
      "  {{{yesterday}}}                昨天\n"
      "  {{{today - 7 days}}}           7 天前\n"
      "  {{{today - 30 days}}}          30 天前\n"
      "  {{{first day of this month}}}  本月第一天\n"
      "  {{{first day of last month}}}  上月第一天\n"
      "\n"
      "示例:\n"
      "  # 开启增量更新：回溯 7 天，并先删后插\n"
      "  vexods dataset update-setting <ds_id> --incremental \\\n"
      "    --incremental-sql \"SELECT * FROM orders WHERE dt >= '{{{today - 7 days}}}'\" \\\n"
      "    --preclean --preclean-rule \"dt >= '{{{today - 7 days}}}'\"\n"
      "\n"
      "  # 关闭增量更新，恢复全量更新\n"
      "  vexods dataset update-setting <ds_id> --incremental=false\n"
      "\n"
      "  # 开启自动更新数据结构：抽取数据集写入增量设置，直连数据集写入直连更新设置，其余设置保持不变\n"
      "  vexods dataset update-setting <ds_id> --auto-sync-schema on";
  // The handler needs the command itself, because only it knows which flags were set on the
  // command line. From there on the options carry that knowledge and the raw flags are no longer
  // used.
  cmd->runE = p.Handler([flags](Env& env, cli::Command& c, const cli::Args& args) -> base::Result<void> {
    auto opts = datasetUpdateSettingOptionsOf(c, *flags);
    if (!opts) return base::Fail(opts.error());
    return runDatasetUpdateSetting(env, args.at(0), *opts);
  });
  return cmd;
}

// The defaults here are not settings to send: a `false` or empty text reaches the options only if
// the flag was really given.
void bindDatasetUpdateSettingFlags(cli::Command& cmd, datasetUpdateSettingFlags& flags) {
  cli::FlagSet& f = cmd.Flags();
  f.Bool("incremental", "", false, "启用增量更新", &flags.incremental);
  f.String("incremental-sql", "", "", "增量更新 SQL（应使用时间宏如 {{{today}}}、{{{yesterday}}}）",
           &flags.incrementalSQL);
  f.Bool("preclean", "", false, "启用先删后插（preClean）", &flags.preclean);
  f.String("preclean-rule", "", "", "先删后插规则（SQL WHERE 条件）", &flags.precleanRule);
  f.String("priority", "", "", "更新优先级: HIGH, MEDIUM, LOW（默认保持原值）", &flags.priority);
  f.String("auto-sync-schema", "", "",
           "自动更新数据结构开关: on 或 off（更新时检测到源端新增列自动加入结构；缺列结构保持不变）",
           &flags.autoSyncSchema);
  f.Bool("dry-run", "", false, "读取当前配置并输出合并后的请求体，不提交更新", &flags.dryRun);
}

// Two notions of "given" apply. For --auto-sync-schema and --priority an empty text means not
// given. The incremental flags go by Changed, so --incremental-sql "" is a real override that
// empties the query.
base::Result<datasetUpdateSettingOptions> datasetUpdateSettingOptionsOf(const cli::Command& cmd,
                                                                        const datasetUpdateSettingFlags& flags) {
  datasetUpdateSettingOptions opts;
  if (!flags.autoSyncSchema.empty()) {
    if (flags.autoSyncSchema != "on" && flags.autoSyncSchema != "off")
      return base::Fail(base::Errorf("--auto-sync-schema 仅支持 on 或 off，当前值: %q", flags.autoSyncSchema));
    // Left unset without the flag, which keeps "do not touch" apart from "off".
    opts.autoSyncSchema = flags.autoSyncSchema == "on";
  }
  if (!flags.priority.empty()) {
    auto priority = normalizeUpdatePriority(flags.priority);
    if (!priority) return base::Fail(priority.error());
    opts.priority = *priority;
  }
  // A flag counts as given whatever its value, so --incremental=false does.
  if (cmd.Changed("incremental")) opts.incremental.enabled = flags.incremental;
  if (cmd.Changed("incremental-sql")) opts.incremental.query = flags.incrementalSQL;
  if (cmd.Changed("preclean")) opts.incremental.preClean = flags.preclean;
  if (cmd.Changed("preclean-rule")) opts.incremental.preCleanRule = flags.precleanRule;
  opts.dryRun = flags.dryRun;
  return opts;
}

namespace {

// Members `o` lacks are taken from `defaults`.
void fillMissing(Object& o, const Object& defaults) {
  // Works on the top level only: a nested object that exists is not completed inside, which is why
  // "preClean" gets a call of its own below.
  for (const auto& [key, value] : defaults)
    if (!o.contains(key)) o.emplace(key, value);
}

// The incremental setting to send: the dataset's own, with the flags given
// laid over it; members it lacks start from the default (incremental off).
Object mergeIncrementalSetting(const Object* current, const incrementalOverrides& inc,
                               std::optional<bool> autoSyncSchema) {
  // Without overrides the dataset's own setting is kept as it is, with no defaults added; a
  // dataset that has none gets the full default setting.
  const Object defaults = defaultIncrementalSetting();
  Object setting = current ? *current : defaults;
  if (inc.Any()) {
    // Done before "preClean" is looked up, so that lookup also sees a member that came from the
    // defaults. For a current setting of enabled = true and query = "q", giving only --preclean
    // keeps both members and changes just the "enabled" inside "preClean".
    fillMissing(setting, defaults);
    if (inc.enabled) setting["enabled"] = *inc.enabled;
    if (inc.query) setting["query"] = *inc.query;
    if (inc.preClean || inc.preCleanRule) {
      const Object* currentPreClean = json::GetObject(setting, "preClean");
      // A copy, because `currentPreClean` points into `setting`, whose member is replaced a few
      // lines down.
      Object preClean = currentPreClean ? *currentPreClean : Object{};
      fillMissing(preClean, defaultPreCleanSetting());
      if (inc.preClean) preClean["enabled"] = *inc.preClean;
      if (inc.preCleanRule) preClean["rule"] = *inc.preCleanRule;
      setting["preClean"] = std::move(preClean);
    }
  }
  // Outside the block above on purpose of scope: --auto-sync-schema alone changes this one member
  // and does not pull defaults into an existing setting.
  if (autoSyncSchema) setting["autoSynchronizeSchema"] = *autoSyncSchema;
  return setting;
}

// The schedule is part of both bodies, so the current one is sent back. Where the config has none,
// a disabled one is sent, so saving other settings does not switch on a schedule.
Value currentCronOrDefault(const Object& config) {
  if (const Object* cron = json::GetObject(config, "cron")) return *cron;
  return cronObject(cronutil::DisabledCron());
}

}  // namespace

// The priority comes from the option, else from the config, else it is "MEDIUM". An empty
// `priority` argument therefore means to keep the dataset's own.
Value buildDatasetUpdateSettingBody(const Object& config, const incrementalOverrides& incremental,
                                    std::optional<bool> autoSyncSchema, std::string_view priority) {
  std::string p(priority);
  if (p.empty()) p = json::GetString(config, "priority");
  if (p.empty()) p = "MEDIUM";
  return Object{
      {"cron", currentCronOrDefault(config)},
      {"priority", p},
      {"vexoIndexIncrementalUpdateSetting",
       mergeIncrementalSetting(json::GetObject(config, "vexoIndexIncrementalUpdateSetting"), incremental,
                               autoSyncSchema)},
  };
}

// Sets one member and keeps the rest of the direct-connect setting; without a current setting the
// object holds just that member. Neither the priority nor the incremental setting goes into this
// body.
Value buildDirectAutoSyncSchemaBody(const Object& config, bool autoSyncSchema) {
  const Object* current = json::GetObject(config, "directConnectUpdateSetting");
  Object direct = current ? *current : Object{};
  direct["autoSynchronizeSchema"] = autoSyncSchema;
  Object body{{"cron", currentCronOrDefault(config)}, {"directConnectUpdateSetting", std::move(direct)}};
  if (const Object* realTime = json::GetObject(config, "realTimeUpdateSetting")) body["realTimeUpdateSetting"] = *realTime;
  return body;
}

base::Result<void> runDatasetUpdateSetting(Env& env, std::string_view dsId, const datasetUpdateSettingOptions& opts) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto detail = readDatasetForDataSetting(env, **client, dsId, kOperableActionUpdateSetting);
  if (!detail) return base::Fail(detail.error());
  // Refers into `detail`, which must stay alive and unchanged while `config` is used.
  const Object& config = *json::GetObject(detail->AsObject(), "config");
  const bool incrementalGiven = opts.incremental.Any();

  // Only an explicit boolean false refuses, and only when incremental flags were given. A missing
  // member lets the request go on, and so does a call with --priority or --auto-sync-schema alone.
  if (const Value* can = detail->Find("builtinCanIncrementUpdate"); incrementalGiven && can && can->IsBool() &&
                                                                     !can->AsBool())
    return base::Fail(base::Errorf(
        "数据集 %s 不支持增量更新设置（builtinCanIncrementUpdate=false，常见于 CSV/Excel 上传类数据集），未提交任何修改",
        dsId));

  Value body;
  // Both refusals come before the body is built: the first keeps incremental flags from being
  // dropped silently, the second guarantees that the dereference of autoSyncSchema below has a
  // value.
  if (json::GetString(config, "sourceType") == "DIRECT_CONNECT_DATABASE") {
    if (incrementalGiven)
      return base::Fail(base::Errorf("数据集 %s 是直连类型，不支持增量设置；直连仅支持 --auto-sync-schema", dsId));
    if (!opts.autoSyncSchema)
      return base::Fail(
          base::Errorf("数据集 %s 是直连类型，请通过 --auto-sync-schema on|off 指定要修改的设置", dsId));
    body = buildDirectAutoSyncSchemaBody(config, *opts.autoSyncSchema);
  } else {
    // With no setting flag given this still builds a full body, made of the current settings and
    // defaults for missing ones.
    body = buildDatasetUpdateSettingBody(config, opts.incremental, opts.autoSyncSchema, opts.priority);
  }

  printDataSettingBody(env, body);
  // Returns after the merged body has been shown and before anything is posted.
  if (opts.dryRun) return writeDataSettingPlan(env, "dataset update-setting", {{"dsId", dsId}}, dsId, body);

  auto text = (*client)->Do("POST", dataSettingPath(dsId), json::WriteCompact(body));
  if (!text) return base::Fail(base::Errorf("更新数据设置失败: %w", text.error()));
  if (env.flags.raw) return printText(env, *text);

  // A request can succeed while the server leaves the incremental setting as it was, which it
  // tells with NO_CHANGE. That is a failure only for a caller who gave incremental flags. The cron
  // and priority went out in the same body, hence the note in the message.
  if (incrementalGiven) {
    if (auto decoded = json::unwrapJSON(*text); decoded) {
      const std::string answer = json::GetString(json::payloadOf(*decoded).AsObject(), "vexoIndexUpdate");
      if (base::ToUpperText(answer) == "NO_CHANGE")
        return base::Fail(base::Errorf(
            "服务端未采纳增量设置（vexoIndexUpdate=NO_CHANGE），数据集 %s 的类型不支持增量更新\n"
            "注意: 请求体中的 cron/priority 已随本次请求提交",
            dsId));
    }
  }

  env.out << base::Format("✓ 数据集 %s 更新设置已保存", dsId) << "\n";
  // Incremental flags on a direct-connect dataset have already ended in an error, so `body` has
  // the shape that holds the incremental setting.
  if (incrementalGiven) {
    // What the dataset now has, flags given and settings kept alike.
    const Object& setting = body["vexoIndexIncrementalUpdateSetting"].AsObject();
    const bool enabled = json::GetBool(setting, "enabled");
    env.out << base::Format("  增量更新: %v", enabled) << "\n";
    // The SQL is shown only while incremental update is on, since a stored query can remain after
    // --incremental=false.
    if (const std::string query = json::GetString(setting, "query"); enabled && !query.empty())
      env.out << base::Format("  增量 SQL: %s", query) << "\n";
    if (const Object* preClean = json::GetObject(setting, "preClean"); preClean && json::GetBool(*preClean, "enabled"))
      env.out << base::Format("  先删后插: %s", json::GetString(*preClean, "rule")) << "\n";
  }
  // Applies to both body shapes, so it stands outside the incremental block.
  if (opts.autoSyncSchema)
    env.out << base::Format("  自动更新数据结构: %v（更新时新增列自动加入；缺列结构保持不变）", *opts.autoSyncSchema)
            << "\n";
  return {};
}

}  // namespace commands
