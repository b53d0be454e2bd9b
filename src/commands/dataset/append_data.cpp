/*
 * Adds rows from a local file to an existing dataset as the append-data command. The handler turns
 * the parsed flags into one struct, then runDatasetAppendData prepares the target, checks the
 * deduplication columns against it, shows a plan and submits the file. The row count read during
 * preparation is kept as the baseline for the change reported at the end. Flags are attached in a
 * separate registration step, which needs the command to be in the tree already.
 */
#include <set>

#include "base/fmt.h"
#include "base/strings.h"
#include "commands/dataset/file_data.h"
#include "commands/dataset/shared.h"
#include "commands/fields/lookup.h"
#include "commands/root.h"

namespace commands {

namespace json = base::json;
using json::Array;
using json::Value;

// ---- the record and its flags -----------------------------------------------

std::unique_ptr<cli::Command> newDatasetAppendDataCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("append-data <ds_id> <file_path>",
                                            "向现有 CSV/Excel 数据集追加本地文件数据（保留已有数据）");
  cmd->longText =
      "把本地 CSV/Excel 文件的数据行追加到现有 CSV/Excel 数据集（对应网页端的「追加数据」），"
      "已有数据和 dsId 保持不变。\n"
      "\n"
      "Sheet 规则同 import：单 Sheet 自动选择，多 Sheet 文件必须用 --sheet 指定一个。\n"
      "CSV 表头必须与数据集的列在列数、列名和顺序上一致，否则拒绝追加（--skip-schema-check 可跳过，风险自负）。\n"
      "--distinct-by 指定去重列（逗号分隔的物理列名）：追加后按这些列去重，重复时保留新数据"
      "（对应网页端的「按主键去重」）；不指定时为纯追加，可能产生重复行。\n"
      "追加完成后会比较追加前后的行数并报告变化。\n"
      "\n"
      "示例:\n"
      "  # 先查看执行计划\n"
      "  vexods dataset append-data <ds_id> new_rows.csv --dry-run\n"
      "\n"
      "  # 用户确认后执行追加\n"
      "  vexods dataset append-data <ds_id> new_rows.csv --yes\n"
      "\n"
      "  # 按订单ID去重，保留新数据\n"
      "  vexods dataset append-data <ds_id> new_rows.csv --distinct-by 订单ID --yes\n"
      "\n"
      "  # 多 Sheet 的 Excel 文件\n"
      "  vexods dataset append-data <ds_id> report.xlsx --sheet Sheet1 --yes";
  // Flags are read from c when the command runs, because registration adds them after this
  // constructor has returned.
  cmd->runE = p.Handler([](Env& env, cli::Command& c, const cli::Args& args) {
    return runDatasetAppendData(env, args.at(0), args.at(1), datasetAppendDataFlagsOf(c));
  });
  return cmd;
}

// Looks the command up by its path instead of receiving it, so without a registered command no
// flag is added and no error is raised.
void registerDatasetAppendData(Program& p) {
  cli::Command* cmd = p.root->Find({"dataset", "append-data"});
  if (!cmd) return;  // the dataset step has not run
  cli::FlagSet& f = cmd->Flags();
  f.Bool("dry-run", "", false, "仅校验并输出执行计划，不实际追加");
  f.Bool("yes", "", false, "确认执行追加（不加则只打印执行计划并以非零退出码结束）");
  f.Bool("skip-schema-check", "", false, "跳过 CSV header 与目标数据集列名的一致性校验");
  f.String("distinct-by", "", "", "去重列（逗号分隔的物理列名），追加后按这些列去重且保留新数据");
  f.String("encoding", "", "", "CSV 文件编码（如 UTF-8, GB18030），默认服务端自动探测");
  f.String("delimiter", "", "", "CSV 分隔符（如 ',' ';' '\\t'），默认服务端自动探测");
  f.String("sheet", "", "", "Excel Sheet 名称（多 Sheet 文件必填）");
}

// The strings must match those in registerDatasetAppendData letter for letter, since the two
// functions share nothing but these names.
datasetAppendDataFlags datasetAppendDataFlagsOf(const cli::Command& cmd) {
  datasetAppendDataFlags flags;
  flags.dryRun = cmd.GetBool("dry-run");
  flags.yes = cmd.GetBool("yes");
  flags.skipSchemaCheck = cmd.GetBool("skip-schema-check");
  flags.distinctBy = cmd.GetString("distinct-by");
  flags.encoding = cmd.GetString("encoding");
  flags.delimiter = cmd.GetString("delimiter");
  flags.sheet = cmd.GetString("sheet");
  return flags;
}

// ---- the command ------------------------------------------------------------

base::Result<void> runDatasetAppendData(Env& env, std::string_view dsId, const std::string& path,
                                        const datasetAppendDataFlags& flags) {
  // The same mode goes to the prepare, plan and submit steps, which keeps the three in agreement
  // on what kind of change is being made.
  const fileDataMode& mode = kAppendDataMode;
  auto run = prepareFileDataRun(env, dsId, path, flags, mode);
  if (!run) return base::Fail(run.error());
  // Checked before the plan, so an unknown column ends the command with nothing submitted.
  auto distinct = parseAppendDistinctColumns(flags.distinctBy, run->target.columns);
  if (!distinct) return base::Fail(distinct.error());
  const std::string distinctLine =
      distinct->empty() ? std::string("去重列: 无（纯追加，可能产生重复行）")
                        : base::Format("去重列: %s（追加后按这些列去重，重复时保留新数据）", base::Join(*distinct, ", "));
  auto go = planFileDataMutation(env.out, *run, flags, mode, {distinctLine});
  if (!go) return base::Fail(go.error());
  // A false value is not a failure: the command ends successfully here without submitting.
  if (!*go) return {};

  const fileDataTarget& t = run->target;
  env.err << base::Format("正在向数据集 %s (%s) 追加数据（当前 %d 行）...\n", t.name, dsId, t.rowCount);
  json::Object members;
  // The key is left out for a plain append, so the request never carries an empty column list.
  if (!distinct->empty()) members["distinct_columns"] = Array(distinct->begin(), distinct->end());
  auto outcome = submitFileData(env, *run, flags, mode, members);
  if (!outcome) return base::Fail(outcome.error());
  // With another outcome the command still succeeds but prints no row change.
  if (*outcome == fileDataOutcome::kTaskFinished)
    reportAppendRowDelta(*run->client, dsId, t.rowCount, !distinct->empty(), env.out);
  return {};
}

// Returns the columns in the order typed, without repeats: "b, a, b" gives b, a. An empty result
// means a plain append, so callers test for emptiness rather than for a separate flag.
base::Result<std::vector<std::string>> parseAppendDistinctColumns(std::string_view text, const Array& columns) {
  // Only blank text counts as "no deduplication". Text such as "," goes on and ends in an error,
  // so a mistyped list can't quietly become a plain append.
  if (base::TrimSpace(text).empty()) return std::vector<std::string>{};
  const std::vector<std::string> physical = physicalColumnNames(columns);
  const std::set<std::string, std::less<>> known(physical.begin(), physical.end());
  std::vector<std::string> chosen;
  std::set<std::string, std::less<>> seen;
  for (const std::string& piece : splitAndTrim(text)) {
    // The match is exact, including case, and the first unknown name rejects the whole list.
    if (!known.contains(piece))
      return base::Fail(base::Errorf(
          "--distinct-by 中的列 %q 不是目标数据集的物理列（计算/分组字段不能做去重主键）\n可选物理列: %s", piece,
          base::Join(physical, ", ")));
    if (seen.insert(piece).second) chosen.push_back(piece);
  }
  if (chosen.empty()) return base::Fail(base::NewError("--distinct-by 未解析出任何有效列名"));
  return chosen;
}

// Returns nothing on purpose: the append is already done, so a failed read of the count must not
// turn it into an error.
void reportAppendRowDelta(clifetch::APIClient& client, std::string_view dsId, std::int64_t before, bool distinct,
                          std::ostream& out) {
  // A detail without a row count tells nothing about the change; a count of
  // 0 read into it would report every row as lost.
  const std::optional<std::int64_t> read = readDatasetRowCount(client, dsId);
  if (!read) return;
  const std::int64_t after = *read;
  // Can be negative, since deduplication may remove rows: 100 before and 95 after gives -5.
  const std::int64_t delta = after - before;
  // A shrinking dataset shows its own sign ("-5"), not "+-5".
  const std::string change = delta >= 0 ? base::Format("+%d", delta) : base::Format("%d", delta);
  out << base::Format("  行数变化: %d → %d（%s）\n", before, after, change);
  if (distinct && delta >= 0) out << "  （启用了按列去重，新增行数可能小于文件行数）\n";
}

}  // namespace commands
