/*
 * Creates many calculated fields in one run from a JSON file, with one POST per field. The file is
 * parsed and checked, the dataset's current fields are fetched, entries already present are split
 * off and the rest are put in dependency order; only then does the run print a plan or start
 * submitting. Sets of names carry the state: those the dataset has decide clashes and valid
 * references, and those that failed during the run decide which later entries are skipped. The
 * command and its flags are built by separate functions, the command first.
 */
#include "base/fmt.h"
#include "base/strings.h"
#include "output/dryrun.h"
#include "commands/fields/fields.h"
#include "commands/root.h"

namespace commands {

std::unique_ptr<cli::Command> newCalcFieldBatchAddCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("batch-add <ds_id> --file <vcs.json>", "从 JSON 文件批量新建数据集计算字段");
  cmd->longText =
      "从 JSON 文件批量新建计算字段：在同一进程内逐条提交（后端没有批量端点），"
      "省去循环调用 calc-field add 时每次的进程启动和认证。\n"
      "\n"
      "文件格式（JSON 数组）:\n"
      "  [\n"
      "    {\"name\": \"利润率\", \"formula\": \"[利润]/[销售额]\"},\n"
      "    {\"name\": \"累计销售额\", \"formula\": \"SUM([销售额]) OVER(ORDER BY [日期])\", \"fdType\": \"DOUBLE\"},\n"
      "    {\"name\": \"整体利润率\", \"formula\": \"SUM([利润])/SUM([销售额])\", \"calculationType\": \"aggregation\"}\n"
      "  ]\n"
      "name 和 formula 必填；fdType 缺省为 DOUBLE；calculationType 可省略，服务端会自动识别 normal、window 或 "
      "aggregation，并以识别结果为准；alias 和 annotation 可选。\n"
      "vexocli ds get --raw 输出的字段对象可直接使用（fdId、dsId、seqNo 等字段会被忽略），"
      "可用来把计算字段从一个数据集复制到另一个数据集。\n"
      "\n"
      "提交前先做本地预检（--dry-run 只做预检）：name 和 alias 中的保留字符、批内重名、与数据集现有字段展示名冲突，"
      "以及公式中每个方括号引用都必须落在现有字段与批内其他字段的并集中。\n"
      "批内引用决定创建顺序（拓扑排序），循环引用报错。\n"
      "\n"
      "与 update-fields --file（一次结构更新请求原子提交）不同，batch-add 逐条提交，失败后继续并汇总；"
      "失败后加 --skip-existing 重跑同一文件即可幂等重试，已创建的字段会被跳过。\n"
      "\n"
      "示例:\n"
      "  # 先预检\n"
      "  vexods dataset calc-field batch-add <ds_id> --file vcs.json --dry-run\n"
      "\n"
      "  # 执行\n"
      "  vexods dataset calc-field batch-add <ds_id> --file vcs.json\n"
      "\n"
      "  # 失败后重跑\n"
      "  vexods dataset calc-field batch-add <ds_id> --file vcs.json --skip-existing\n"
      "\n"
      "  # 首错即停\n"
      "  vexods dataset calc-field batch-add <ds_id> --file vcs.json --fail-fast\n"
      "\n"
      "导出源数据集的计算字段（同时位于 columns 和 virtualColumns，以非空 formula 识别）:\n"
      "  vexocli ds get <srcDsId> --raw | jq '[(.data.columns + .data.virtualColumns)[] | select(.formula != null "
      "and .formula != \"\")]' > vcs.json";
  cmd->runE = p.Handler([](Env& env, cli::Command& c, const cli::Args& args) {
    // The flags are read by name at run time because they are attached in
    // registerCalcFieldBatchAdd, so a renamed flag must change in both places. The values fill the
    // options by position, and swapping two of the three booleans would still compile.
    calcFieldBatchAddOptions opts{c.GetString("file"), c.GetBool("dry-run"), c.GetBool("skip-existing"),
                                  c.GetBool("fail-fast")};
    return runCalcFieldBatchAdd(env, args.at(0), opts);
  });
  return cmd;
}

// Looks the command up by its path in the finished tree, so the calc-field group must already be
// attached under dataset; otherwise no flag is added.
void registerCalcFieldBatchAdd(Program& p) {
  cli::Command* cmd = p.root->Find({"dataset", "calc-field", "batch-add"});
  if (!cmd) return;  // the dataset step has not run
  cli::FlagSet& f = cmd->Flags();
  f.String("file", "", "", "批量计算字段 JSON 文件（数组，每条含 name/formula，可选 alias/fdType/calculationType/annotation）");
  f.Bool("dry-run", "", false, "仅本地预检并输出创建计划，不提交");
  f.Bool("skip-existing", "", false, "跳过与数据集现有字段同展示名的条目（失败后重跑同一文件实现幂等重试）");
  f.Bool("fail-fast", "", false, "首条失败即停止后续创建（默认失败继续并汇总）");
}

base::Result<std::vector<batchCalcField>> readBatchCalcFieldFile(const std::string& path) {
  if (path.empty()) return base::Fail(base::NewError("必须通过 --file 指定计算字段 JSON 文件"));
  auto data = readFileFlag(path);
  if (!data) return base::Fail(data.error());
  return parseBatchCalcFieldFile(*data);
}

// Nothing is written until the file, the clashes and all references have passed. A file error is
// reported before the client is even requested.
base::Result<void> runCalcFieldBatchAdd(Env& env, std::string_view dsId, const calcFieldBatchAddOptions& opts) {
  auto entries = readBatchCalcFieldFile(opts.file);
  if (!entries) return base::Fail(entries.error());
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto existing = fetchDatasetFieldMeta(**client, dsId);
  if (!existing) return base::Fail(existing.error());

  // Two sets, because clashes and references follow different rules. A field named "amt" with
  // alias "Amount" occupies only the display name "Amount", yet a formula may refer to it as
  // either [amt] or [Amount].
  fieldNameSet existingDisplayNames;
  fieldNameSet existingRefNames;
  for (const datasetFieldMeta& f : *existing) {
    existingDisplayNames.insert(f.alias.empty() ? f.name : f.alias);
    if (!f.name.empty()) existingRefNames.insert(f.name);
    if (!f.alias.empty()) existingRefNames.insert(f.alias);
  }

  std::vector<batchCalcField> remaining;
  std::vector<std::string> skippedExisting;
  for (batchCalcField& e : *entries) {
    if (existingDisplayNames.contains(e.displayName())) {
      skippedExisting.push_back(e.displayName());
    } else {
      // The entry is moved out here, so `entries` must not be read after this loop.
      remaining.push_back(std::move(e));
    }
  }
  if (!opts.skipExisting && !skippedExisting.empty())
    return base::Fail(base::Errorf(
        "以下字段名与数据集现有字段展示名冲突（服务端会报 2002 duplicateFieldError）: %s\n"
        "若这是失败后的重跑，可加 --skip-existing 跳过已创建的同名字段",
        base::Join(skippedExisting, ", ")));

  // Only the remaining entries are sorted. A formula that refers to a skipped entry has to find
  // that name among the dataset's own fields.
  auto ordered = topoSortBatchCalcFields(remaining, existingRefNames);
  if (!ordered) return base::Fail(ordered.error());
  // The parser rejects an empty file, so an empty order means that every entry was skipped as
  // existing.
  if (ordered->empty()) {
    env.out << base::Format("没有需要创建的计算字段（%d 条已存在被跳过）\n", skippedExisting.size());
    return {};
  }

  const std::string createPath = datasetPath(dsId, "/column");
  // The dry run branches off after all the checks and uses the same order and bodies as the real
  // run, so it fails on the same local errors. It still reads the dataset.
  if (opts.dryRun) {
    std::vector<output::dryRunRequest> requests;
    for (const batchCalcField& e : *ordered)
      requests.push_back({"POST", createPath, base::json::Value(calcFieldCreateBody(e, true))});
    std::vector<std::string> notes = {"逐条提交（后端无批量端点）；失败默认继续并汇总，--fail-fast 首错即停",
                                      "calculationType 省略时服务端自动识别；公式合法性由服务端解析校验",
                                      "创建顺序已按批内依赖拓扑排序"};
    if (!skippedExisting.empty())
      notes.push_back(base::Format("--skip-existing 已跳过 %d 条同名字段: %s", skippedExisting.size(),
                                   base::Join(skippedExisting, ", ")));
    const base::json::Object target = {{"dsId", std::string(dsId)},
                                       {"fieldCount", static_cast<double>(ordered->size())}};
    return output::writeDryRunPlan(env.out, "dataset calc-field batch-add", base::json::Value(target), requests, notes);
  }

  const std::size_t total = ordered->size();
  fieldNameSet failedNames;
  std::vector<std::string> failures;
  int successes = 0;
  int dependencySkips = 0;
  for (std::size_t k = 1; k <= total; ++k) {
    const batchCalcField& e = (*ordered)[k - 1];
    // Both names are recorded, since a later formula may refer to the failed field by either one.
    auto markFailed = [&] {
      failedNames.insert(e.Name);
      if (!e.Alias.empty()) failedNames.insert(e.Alias);
    };
    std::string failedDependency;
    for (const std::string& ref : extractFormulaRefs(e.Formula)) {
      // A name the dataset already has still resolves there, so a failed batch entry of the same
      // name does not block its dependants.
      if (failedNames.contains(ref) && !existingRefNames.contains(ref)) {
        failedDependency = ref;
        break;
      }
    }
    if (!failedDependency.empty()) {
      env.out << base::Format("↷ [%d/%d] %s 已跳过（依赖的字段 %q 创建失败）\n", k, total, e.displayName(),
                              failedDependency);
      // A skipped entry counts as failed for those after it. If B refers to A and C to B, a
      // failure of A skips B and then C; this works because the order puts each dependency first.
      markFailed();
      ++dependencySkips;
      continue;
    }
    auto r = (*client)->Do("POST", createPath, base::json::WriteCompact(calcFieldCreateBody(e, true)));
    if (!r) {
      failures.push_back(base::Format("%s: %v", e.displayName(), r.error()));
      markFailed();
      env.out << base::Format("✗ [%d/%d] %s 创建失败: %v\n", k, total, e.displayName(), r.error());
      // Stopping only leaves the loop: the summary is still printed and the error still returned.
      // Entries not yet reached appear in none of the totals.
      if (opts.failFast) {
        env.out << "--fail-fast 已启用，停止后续创建\n";
        break;
      }
      continue;
    }
    env.out << base::Format("✓ [%d/%d] %s\n", k, total, e.displayName());
    ++successes;
  }

  // The skip total joins both kinds. With five entries, one already existing, one rejected and one
  // depending on the rejected one, it reads 2 created, 1 failed, 2 skipped.
  env.out << base::Format("\n批量创建完成: 成功 %d, 失败 %d, 跳过 %d\n", successes, failures.size(),
                          skippedExisting.size() + static_cast<std::size_t>(dependencySkips));
  if (!skippedExisting.empty()) env.out << base::Format("  已存在跳过: %s\n", base::Join(skippedExisting, ", "));
  env.out << base::Format("  可执行: vexods dataset fields %s 回读确认\n", dsId);
  // Dependency skips need an earlier failure, so an empty list here means every submitted entry
  // was created.
  if (failures.empty()) return {};
  return base::Fail(base::Errorf("%d 条计算字段创建失败:\n  %s\n修正后可加 --skip-existing 重跑同一文件（已成功的自动跳过）",
                                 failures.size(), base::Join(failures, "\n  ")));
}

}  // namespace commands
