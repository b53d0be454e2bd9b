/*
 * Clears rows from a dataset, either those matching conditions or the whole content, after showing
 * a sample from the server. The flags and the dataset's columns are turned into one JSON body,
 * which is posted first to the preview endpoint and then, if confirmed, to the clear endpoint.
 * Conditions are parsed and checked in full before the preview is requested. After the clear
 * request the command waits for the server task, if there is one, and reads the row count again.
 */
#include "commands/dataset/clear_data.h"

#include <cstdint>
#include <map>
#include <optional>

#include "base/fmt.h"
#include "base/strings.h"
#include "commands/dataset/shared.h"
#include "commands/fields/lookup.h"
#include "commands/root.h"
#include "output/prettyjson.h"
#include "taskutil/wait.h"

namespace commands {

namespace json = base::json;
using json::Array;
using json::Object;
using json::Value;

namespace {

constexpr int kClearTaskTimeoutSeconds = 300;
// Limits what is printed, not what is cleared or counted: a sample of 35 prints 20 rows and
// reports 15 left out.
constexpr std::size_t kPreviewRowLimit = 20;

// What a condition needs of one column.
struct colMeta {
  // Not empty in practice: both places that build a colMeta test the column with usableColumn
  // first.
  std::string fdID;
  std::string name;
  std::string fdType;
};

colMeta colMetaOf(const Value& column) {
  return {column["fdId"].AsString(), column["name"].AsString(), column["fdType"].AsString()};
}

// The object test comes first so that a malformed entry is skipped before its fields are looked
// up. A column without an id can't be addressed by a condition.
bool usableColumn(const Value& column) { return column.IsObject() && !column["fdId"].AsString().empty(); }

// Values travel as strings even for numeric columns, so "0,100" for between becomes "0" and "100".
// "not" stays false because negation is expressed through filterType, as with NOT_NULL; null tests
// send an empty value list.
Object conditionObject(const colMeta& col, std::string_view filterType, const std::vector<std::string>& values) {
  Array filterValue(values.begin(), values.end());
  return Object{{"not", false},
                {"type", "condition"},
                {"value", Object{{"fdId", col.fdID},
                                 {"name", col.name},
                                 {"fdType", col.fdType},
                                 {"filterType", filterType},
                                 {"filterValue", std::move(filterValue)}}}};
}

// Read from the table that findClearWhereOperator searches, so the error text lists the operators
// that are really accepted.
std::string operatorList() {
  std::vector<std::string> words;
  for (const clearWhereOperator& op : clearWhereOperators) words.emplace_back(op.word);
  return base::Join(words, " ");
}

// The values of one condition, checked against its operator's count.
base::Result<std::vector<std::string>> conditionValues(std::string_view text, const clearWhere& w,
                                                       const clearWhereOperator& op) {
  // The number in the operator table decides how the value text is read: 0, 1 and 2 are exact
  // counts, and other numbers mean a list of at least one.
  switch (op.values) {
    case 0:
      if (!w.value.empty()) return base::Fail(base::Errorf("--where %q: 操作符 %s 不需要值", text, w.op));
      return std::vector<std::string>{};
    case 1:
      if (w.value.empty()) return base::Fail(base::Errorf("--where %q: 操作符 %s 需要一个值", text, w.op));
      // Not split at commas, so "a,b" stays one value for a single-value operator.
      return std::vector<std::string>{w.value};
    case 2: {
      std::vector<std::string> pieces = splitAndTrim(w.value);
      // "0,100" passes, while "0" and "0,100,200" are refused. The two values keep the order
      // typed.
      if (pieces.size() != 2)
        return base::Fail(base::Errorf("--where %q: between 需要两个逗号分隔的值（如 \"0,100\"）", text));
      return pieces;
    }
    default: {
      std::vector<std::string> pieces = splitAndTrim(w.value);
      if (pieces.empty())
        return base::Fail(base::Errorf("--where %q: 操作符 %s 需要至少一个逗号分隔的值", text, w.op));
      return pieces;
    }
  }
}

// Relies on runDatasetClearData having made sure that exactly one scope was chosen; with --all
// set, the where list is not looked at.
base::Result<Object> clearBody(const datasetClearDataFlags& flags, const Array& columns) {
  if (flags.all) return buildClearAllBody(columns);
  auto conditions = buildClearConditions(flags.where, columns);
  if (!conditions) return base::Fail(conditions.error());
  return clearWhereBody(std::move(*conditions));
}

}  // namespace

// ---- the record and its flags -----------------------------------------------

std::unique_ptr<cli::Command> newDatasetClearDataCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("clear-data <ds_id>", "清理数据集数据（按条件或全部清空，需二次确认）");
  cmd->longText =
      "清理数据集中的数据（对应网页端的「数据清理」），保留数据集结构和 dsId。\n"
      "警告: 清理后的数据不可恢复。\n"
      "\n"
      "强制流程:\n"
      "  1. 必须且只能指定 --where 与 --all 之一\n"
      "  2. 先展示服务端 preview-on-clear 返回的待清理数据样本\n"
      "  3. 追加 --yes 才会真正执行清理；--dry-run 永远不会清理\n"
      "\n"
      "仅支持抽取（VEXO_INDEX）、API 和文件上传类数据集，不支持直连数据集（服务端限制）；"
      "数据集正在更新或导入时服务端会拒绝清理。\n"
      "\n"
      "--where 格式 \"字段 操作符 值\"（可重复，多个条件按 AND 组合；字段可用名称或别名）:\n"
      "  操作符: = != > >= < <= in not-in contains not-contains between is-null not-null\n"
      "  in / not-in 的值用逗号分隔；between 的值为 \"起,止\"；is-null / not-null 不需要值\n"
      "\n"
      "示例:\n"
      "  # 预览 2024 年之前的数据\n"
      "  vexods dataset clear-data <ds_id> --where \"日期 < 2024-01-01\"\n"
      "\n"
      "  # 确认后清理\n"
      "  vexods dataset clear-data <ds_id> --where \"日期 < 2024-01-01\" --yes\n"
      "\n"
      "  # 多个条件（AND）\n"
      "  vexods dataset clear-data <ds_id> --where \"区域 in 华东,华南\" --where \"金额 > 1000\"\n"
      "\n"
      "  # 区间条件\n"
      "  vexods dataset clear-data <ds_id> --where \"金额 between 0,100\"\n"
      "\n"
      "  # 清理空值行\n"
      "  vexods dataset clear-data <ds_id> --where \"备注 is-null\"\n"
      "\n"
      "  # 清空全部数据（先预览，再追加 --yes）\n"
      "  vexods dataset clear-data <ds_id> --all --dry-run";
  // The lambda only gathers input; checks on flag combinations are left to runDatasetClearData.
  cmd->runE = p.Handler([](Env& env, cli::Command& c, const cli::Args& args) {
    return runDatasetClearData(env, args.at(0), datasetClearDataFlagsOf(c));
  });
  return cmd;
}

void registerDatasetClearData(Program& p) {
  cli::Command* cmd = p.root->Find({"dataset", "clear-data"});
  if (!cmd) return;  // the dataset step has not run
  cli::FlagSet& f = cmd->Flags();
  // A list flag, so repeated uses add up to separate conditions rather than replacing one another.
  f.StringArray("where", "", {}, "清理条件 \"字段 操作符 值\"（可重复，AND 组合）");
  f.Bool("all", "", false, "清空数据集全部数据");
  f.Bool("yes", "", false, "确认执行清理（否则只预览）");
  f.Bool("dry-run", "", false, "仅预览待清理数据，不执行");
}

datasetClearDataFlags datasetClearDataFlagsOf(const cli::Command& cmd) {
  // Filled by position, so this order must follow the struct's fields. The last three are all
  // bool: a swap would still compile and could make a dry run count as a confirmation.
  return {cmd.GetStringList("where"), cmd.GetBool("all"), cmd.GetBool("yes"), cmd.GetBool("dry-run")};
}

// ---- conditions and bodies --------------------------------------------------

const clearWhereOperator* findClearWhereOperator(std::string_view word) {
  for (const clearWhereOperator& op : clearWhereOperators)
    if (op.word == word) return &op;
  return nullptr;
}

// Splits at the first operator word after the first word: "order date between 0,100" gives the
// field "order date", the operator "between" and the value "0,100". Operators are recognised only
// as separate words, so "a>5" is refused.
base::Result<clearWhere> splitClearWhere(std::string_view text) {
  const std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.empty()) return base::Fail(base::NewError("--where 不能为空"));
  const std::vector<std::string_view> words = base::SplitFields(trimmed);
  // Starts at 1 so the field has at least one word; this also lets a field be named like an
  // operator, as in "in = 5".
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string op = base::ToLowerText(words[i]);
    if (!findClearWhereOperator(op)) continue;
    std::vector<std::string> field(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(i));
    // The value keeps its inner blanks as typed: a value such as "a  b"
    // must reach the server unchanged.
    const std::size_t valueStart = static_cast<std::size_t>(words[i].data() - trimmed.data()) + words[i].size();
    return clearWhere{base::Join(field, " "), std::move(op),
                      std::string(base::TrimSpace(trimmed.substr(valueStart)))};
  }
  return base::Fail(base::Errorf("--where %q 格式错误，应为 \"字段 操作符 值\"，支持的操作符: %s", text,
                                 operatorList()));
}

// Turns the texts into condition objects, looking fields up by name or alias. The first bad text
// fails the whole call: leaving one condition out of an AND would match more rows than the user
// asked for.
base::Result<Array> buildClearConditions(const std::vector<std::string>& where, const Array& columns) {
  // Names and aliases share one map. A key that occurs again is overwritten, so it points to the
  // last column that used it.
  std::map<std::string, colMeta, std::less<>> index;
  // Kept for the error message, which lists names in column order and leaves aliases out.
  std::vector<std::string> names;
  for (const Value& column : columns) {
    if (!usableColumn(column)) continue;
    const colMeta meta = colMetaOf(column);
    if (const std::string& name = column["name"].AsString(); !name.empty()) {
      index.insert_or_assign(name, meta);
      names.push_back(name);
    }
    if (const std::string& alias = column["alias"].AsString(); !alias.empty()) index.insert_or_assign(alias, meta);
  }

  Array conditions;
  for (const std::string& text : where) {
    auto w = splitClearWhere(text);
    if (!w) return base::Fail(w.error());
    auto col = index.find(w->field);
    if (col == index.end())
      return base::Fail(
          base::Errorf("--where 中的字段 %q 不存在于数据集\n可选字段: %s", w->field, base::Join(names, ", ")));
    // The dereference needs no null test, because splitClearWhere returns an operator only after
    // finding it in the same table.
    const clearWhereOperator& op = *findClearWhereOperator(w->op);
    auto values = conditionValues(text, *w, op);
    if (!values) return base::Fail(values.error());
    conditions.emplace_back(conditionObject(col->second, op.filterType, *values));
  }
  return conditions;
}

// AND narrows the selection with each added condition. A single condition gets the same wrapper,
// so the body has one shape.
Object clearWhereBody(Array conditions) {
  return Object{{"combineType", "AND"}, {"conditions", std::move(conditions)}};
}

// One column is enough, so the first usable one is taken. Without any, the call fails instead of
// sending an empty condition list.
base::Result<Object> buildClearAllBody(const Array& columns) {
  for (const Value& column : columns) {
    if (!usableColumn(column)) continue;
    // Every row is either null or not null in one column, so the two
    // conditions joined by OR match every row.
    const colMeta col = colMetaOf(column);
    return Object{{"combineType", "OR"},
                  {"conditions", Array{conditionObject(col, "IS_NULL", {}), conditionObject(col, "NOT_NULL", {})}}};
  }
  return base::Fail(base::NewError("数据集没有可用列，无法构造清理条件"));
}

// ---- the preview ------------------------------------------------------------

void printClearPreview(std::ostream& out, std::string_view text) {
  // Falls back in steps so that something is shown for whatever the server sends: undecodable text
  // is printed as it is, and a payload without a row array is printed as JSON.
  auto decoded = json::unwrapJSON(text);
  if (!decoded) {
    out << text << '\n';
    return;
  }
  const Value& payload = json::payloadOf(*decoded);
  const Value* rows = &payload["data"];
  // The sample is looked for under "data" first, and under "rows" if that isn't an array.
  if (!rows->IsArray()) rows = &payload["rows"];
  if (!rows->IsArray()) {
    out << "# 待清理数据预览\n" << output::prettyJSON(payload) << '\n';
    return;
  }
  const Array& sample = rows->AsArray();
  out << base::Format("# 待清理数据预览（样本 %d 行）\n", sample.size());

  std::vector<std::string> header;
  for (const Value& field : payload["schema"].AsArray()) {
    if (!field.IsObject()) continue;
    const std::string& alias = field["alias"].AsString();
    // The alias is preferred, with the name as fallback; without a schema the header line is left
    // out.
    header.push_back(alias.empty() ? field["name"].AsString() : alias);
  }
  if (!header.empty()) out << base::Join(header, " | ") << '\n';

  for (std::size_t i = 0; i < sample.size() && i < kPreviewRowLimit; ++i) {
    const Value& row = sample[i];
    // A row that isn't an array has no cell order to join, so it is printed as JSON. It still
    // counts towards the limit.
    if (!row.IsArray()) {
      out << output::prettyJSON(row) << '\n';
      continue;
    }
    std::vector<std::string> cells;
    for (const Value& cell : row.AsArray()) cells.push_back(json::DefaultText(cell));
    out << base::Join(cells, " | ") << '\n';
  }
  // The test also protects the subtraction, which is unsigned and would wrap for a shorter sample.
  if (sample.size() > kPreviewRowLimit)
    out << base::Format("...（其余 %d 行样本省略）\n", sample.size() - kPreviewRowLimit);
}

// ---- the command ------------------------------------------------------------

base::Result<void> runDatasetClearData(Env& env, std::string_view dsId, const datasetClearDataFlags& flags) {
  // True when both scopes or neither were given: with --all and a condition the sides are true and
  // true, with nothing they are false and false.
  if (flags.all == !flags.where.empty())
    return base::Fail(base::NewError(
        "必须且只能指定一种清理范围: --where '字段 操作符 值'（按条件）或 --all（清空全部）"));
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  clifetch::APIClient& api = **client;

  auto text = api.Do("GET", datasetPath(dsId), "");
  if (!text) return base::Fail(base::Errorf("获取数据集信息失败: %w", text.error()));
  // Must stay alive to the end of the function, because name and columns are references obtained
  // from it.
  const Value detail = payloadOrEmpty(*text);
  const std::string& name = detail["name"].AsString();
  const std::int64_t before = wholeNumber(detail["rowCount"].AsNumber());
  const Array& columns = detail["columns"].AsArray();

  auto body = clearBody(flags, columns);
  if (!body) return base::Fail(body.error());
  // Serialised once and sent to both endpoints, so the preview and the clear use identical
  // conditions.
  const std::string bodyText = json::WriteCompact(*body);

  env.err << base::Format("正在预览待清理数据（数据集 %s, 当前 %d 行）...\n", name, before);
  auto preview = api.Do("POST", datasetPath(dsId, "/preview-on-clear"), bodyText);
  // A failed preview ends the command, so nothing is cleared without a preview response, even with
  // --yes.
  if (!preview)
    return base::Fail(base::Errorf(
        "预览待清理数据失败（数据集类型可能不支持清理，仅支持抽取/API/文件上传类型）: %w", preview.error()));
  printClearPreview(env.out, *preview);

  // Tested before --yes, so giving both flags still clears nothing.
  if (flags.dryRun) {
    env.out << "\n--dry-run 模式，未执行清理。\n";
    return {};
  }
  // Stopping for lack of confirmation returns success, not an error. The warning goes to the error
  // stream, apart from the preview on standard output.
  if (!flags.yes) {
    const std::string scope = flags.all ? base::Format("全部 %d 行数据", before) : std::string("满足条件的数据");
    env.err << base::Format("\n警告: 即将清理数据集 %s (%s) 中%s，且不可恢复。确认无误后追加 --yes 执行。\n", name,
                            dsId, scope);
    return {};
  }

  env.err << "\n执行清理...\n";
  // The first request that changes data; the steps above only read, check or preview.
  auto cleared = api.Do("POST", datasetPath(dsId, "/clear"), bodyText);
  if (!cleared) return base::Fail(base::Errorf("清理数据失败: %w", cleared.error()));
  const std::string taskID = payloadOrEmpty(*cleared)["taskId"].AsString();
  // Without a task id there is nothing to wait for, and the row count is read straight away. With
  // one, reading before the task ends could show a count from the middle of the clear.
  if (!taskID.empty()) {
    env.err << "  等待清理任务完成...\n";
    // --verbose has no effect on this command, so the poll stays quiet.
    auto waited = taskutil::pollTaskResultWithTimeout(api, taskID, kClearTaskTimeoutSeconds, false, env.err, env.clock);
    if (!waited) return base::Fail(base::Errorf("清理任务执行失败: %w", waited.error()));
  }

  // A count that cannot be read is reported as unknown: showing the count
  // before twice would claim that nothing was cleared.
  if (std::optional<std::int64_t> after = readDatasetRowCount(api, dsId))
    env.out << base::Format("✓ 数据集 %s (%s) 清理完成，行数: %d → %d（清理 %d 行）\n", name, dsId, before, *after,
                            before - *after);
  else
    env.out << base::Format("✓ 数据集 %s (%s) 清理完成，行数: %d → 未知（无法回读清理后的行数）\n", name, dsId,
                            before);
  // An unreadable count doesn't make the command fail, since the clear request and any task wait
  // have succeeded by this point.
  return {};
}

}  // namespace commands
