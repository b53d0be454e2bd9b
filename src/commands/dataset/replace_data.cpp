/*
 * Replaces the contents of an existing file-based dataset with a local file, then looks for
 * columns that came out entirely null. runDatasetReplaceData drives the steps shared through
 * kReplaceDataMode in a fixed order: prepare the run, present the plan, submit the data.
 * postReplaceVerify follows only once the task is known to have finished; it samples the dataset,
 * has findAllNullColumns pick the suspects and prints the text from formatPostVerifyWarning. That
 * check only warns, so it cannot turn a finished replacement into a failed command.
 */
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

namespace {

// Limits only the names listed in the warning; the count beside them comes from the full list.
constexpr std::size_t kNullColumnsShown = 5;

}  // namespace

// ---- the record and its flags -----------------------------------------------

std::unique_ptr<cli::Command> newDatasetReplaceDataCmd(Program& p, std::shared_ptr<datasetReplaceDataFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("replace-data <ds_id> <file_path>",
                                            "用本地文件替换现有 CSV/Excel 数据集的数据（保留 dsId）");
  cmd->longText =
      "用本地 CSV/Excel 文件替换现有 CSV/Excel 数据集（显示类型 CSV 或 EXCEL）的全部数据，dsId 保持不变，"
      "引用该数据集的卡片和页面不受影响。\n"
      "\n"
      "Sheet 规则同 import：单 Sheet 自动选择，多 Sheet 文件必须用 --sheet 指定一个，不会隐式合并。\n"
      "替换前会比对 CSV 表头与数据集的列（列数和列名），不一致时拒绝并列出差异（--skip-schema-check 跳过）。\n"
      "替换后会读取前 500 行预览，检查是否有整列为 null 的列并告警（--skip-post-verify 跳过）。\n"
      "告警基于抽样，非常稀疏的列可能被误报；替换不会自动回滚：回滚或重传前，请先用 \"vexocli ds preview\" "
      "核实告警列。\n"
      "\n"
      "示例:\n"
      "  # 先查看执行计划\n"
      "  vexods dataset replace-data <ds_id> data.csv --dry-run\n"
      "\n"
      "  # 用户确认后执行替换\n"
      "  vexods dataset replace-data <ds_id> data.csv --yes\n"
      "\n"
      "  # 多 Sheet 的 Excel 文件\n"
      "  vexods dataset replace-data <ds_id> report.xlsx --sheet Sheet1 --yes\n"
      "\n"
      "  # 指定 CSV 编码和分隔符\n"
      "  vexods dataset replace-data <ds_id> data.csv --encoding GB18030 --delimiter SEMICOLON --yes";
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runDatasetReplaceData(env, args.at(0), args.at(1), *flags);
  });
  return cmd;
}

void bindDatasetReplaceDataFlags(cli::Command& cmd, datasetReplaceDataFlags& flags) {
  cli::FlagSet& f = cmd.Flags();
  f.Bool("dry-run", "", false, "仅校验 schema 并输出替换计划，不执行实际替换", &flags.dryRun);
  f.Bool("yes", "", false, "确认执行替换（不加则只打印执行计划并以非零退出码结束）", &flags.yes);
  f.Bool("skip-schema-check", "", false, "跳过 CSV schema 校验（允许列名/列数不一致）", &flags.skipSchemaCheck);
  f.Bool("skip-post-verify", "", false, "跳过替换后的全列 null 校验", &flags.skipPostVerify);
  f.String("encoding", "", "", "CSV 编码（如 UTF-8、GB18030，缺省由服务端自动探测；仅对 CSV 有效）", &flags.encoding);
  f.String("delimiter", "", "", "CSV 分隔符（COMMA/TAB/SEMICOLON/PIPE/SPACE 或单个字符；仅对 CSV 有效）",
           &flags.delimiter);
  f.String("sheet", "", "", "Excel Sheet 名称（多 Sheet 文件必填）", &flags.sheet);
}

// ---- the command ------------------------------------------------------------

base::Result<void> runDatasetReplaceData(Env& env, std::string_view dsId, const std::string& path,
                                         const datasetReplaceDataFlags& flags) {
  const fileDataMode& mode = kReplaceDataMode;
  // The run holds the target and the client used by the steps below, so nothing can be planned or
  // submitted if this fails.
  auto run = prepareFileDataRun(env, dsId, path, flags, mode);
  if (!run) return base::Fail(run.error());
  auto go = planFileDataMutation(env.out, *run, flags, mode, {"风险: 替换会用文件内容整体覆盖数据集现有数据，原数据不可恢复"});
  // The plan has three outcomes: an error fails the command, false ends it successfully with
  // nothing submitted, and true lets the replacement proceed.
  if (!go) return base::Fail(go.error());
  if (!*go) return {};

  env.err << base::Format("正在替换数据集 %s (%s) ...\n", run->target.name, dsId);
  auto outcome = submitFileData(env, *run, flags, mode, {});
  if (!outcome) return base::Fail(outcome.error());
  // With any other outcome the preview might still show the old data or none, so the check would
  // prove nothing.
  if (*outcome == fileDataOutcome::kTaskFinished && !flags.skipPostVerify)
    postReplaceVerify(*run->client, dsId, env.err);
  return {};
}

// ---- the check after the replacement ----------------------------------------

void postReplaceVerify(clifetch::APIClient& client, std::string_view dsId, std::ostream& warn) {
  // The limit of 500 makes this a sample for larger datasets; formatPostVerifyWarning chooses its
  // wording accordingly.
  auto text = client.Do("POST", datasetPath(dsId, "/preview-with-filter"), R"({"limit":500})");
  if (!text) {
    warn << base::Format("⚠️  替换后校验跳过: 无法获取数据预览 (%v)\n", text.error());
    return;
  }
  auto decoded = json::unwrapJSON(*text);
  if (!decoded) {
    warn << "⚠️  替换后校验跳过: 无法解析预览响应\n";
    return;
  }
  const Value& payload = json::payloadOf(*decoded);
  const Array& rows = payload["preview"].AsArray();
  const Array& columns = payload["columns"].AsArray();
  // With no rows every column would count as all null, so an empty preview must be turned away
  // before findAllNullColumns.
  if (rows.empty() || columns.empty()) {
    warn << "⚠️  替换后校验跳过: 预览数据为空（数据集可能尚未就绪）\n";
    return;
  }
  const std::vector<std::string> nullColumns = findAllNullColumns(rows, columns);
  if (nullColumns.empty()) return;
  warn << formatPostVerifyWarning(nullColumns, columns.size(), rows.size(),
                                  wholeNumber(payload["rowCount"].AsNumber()), dsId);
}

// Counts the non-null cells of each column by position and returns the names of the columns left
// at zero, in column order. With columns A, B, C and rows [1, null] and [2, null, null] the counts
// are 2, 0, 0, giving B and C.
std::vector<std::string> findAllNullColumns(const Array& rows, const Array& columns) {
  std::vector<std::size_t> values(columns.size(), 0);
  for (const Value& row : rows) {
    const Array& cells = row.AsArray();
    // Bounded by both lengths: cells missing from a short row count as null, and cells beyond the
    // last column are ignored.
    for (std::size_t i = 0; i < cells.size() && i < columns.size(); ++i)
      if (!cells[i].IsNull()) ++values[i];
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (values[i] > 0) continue;
    const std::string& name = columns[i]["name"].AsString();
    // An unnamed column is labelled by its zero-based position, so the third becomes "col_2".
    names.push_back(name.empty() ? base::Format("col_%d", i) : name);
  }
  return names;
}

std::string formatPostVerifyWarning(const std::vector<std::string>& nullColumns, std::size_t columnCount,
                                    std::size_t rowCount, std::int64_t totalRows, std::string_view dsId) {
  const std::string shown = textListForm(truncateSlice(nullColumns, kNullColumnsShown));
  // The firm wording needs proof that the sample was the whole table: 300 rows read of 300
  // qualify, 500 of 20000 do not. A total below 1 gives no such proof and falls through to the
  // sampled wording, even though rows were read.
  if (totalRows >= 1 && static_cast<std::int64_t>(rowCount) >= totalRows)
    return base::Format("⚠️  警告: 已全量检查 %d 行，%d/%d 列全部为 null: %s\n", totalRows, nullColumns.size(),
                        columnCount, shown) +
           "   全表确认无非空值，替换很可能实际失败（静默 null）。建议在 BI 网页中确认数据是否正确。\n";
  // A sparse column may have its first value beyond the sample, so this text asks for a separate
  // check before any rollback.
  return base::Format("⚠️  提示: 前 %d 行抽样中 %d/%d 列未发现非空值: %s（全表共 %d 行）\n", rowCount,
                      nullColumns.size(), columnCount, shown, totalRows) +
         "   低非空率的稀疏列（如可选时间字段）可能被误报。回滚/重传前请先独立核实:\n" +
         base::Format("     vexocli ds preview %s --limit 200   # 检查告警列是否确实全为 null\n", dsId);
}

}  // namespace commands
