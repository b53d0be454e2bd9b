/*
 * Implements the commands that add, update and delete a single calculated field, gathers them with
 * batch-add in one group, and provides the request body used for batch creation. Each builder
 * binds its flags to a shared object that the handler reads when the command runs. Adding posts
 * straight away, while updating and deleting first fetch the live field, because what they may do
 * depends on whether it is a physical column. An update is sent as a copy of the live field with
 * the given flags laid over it.
 */
#include "base/fmt.h"
#include "base/strings.h"
#include "commands/fields/fields.h"
#include "commands/root.h"

namespace commands {
namespace {

using base::json::Value;

std::unique_ptr<cli::Command> newCalcFieldAddCmd(Program& p) {
  // The flag set writes into this object after the builder has returned, and the handler reads it
  // later. The handler's captured shared pointer keeps it alive until then.
  auto flags = std::make_shared<calcFieldAddFlags>();
  auto cmd = std::make_unique<cli::Command>("add <ds_id>", "新建数据集计算字段");
  cmd->longText =
      "在数据集上新建计算字段，公式可以是普通 SQL 表达式、窗口函数或聚合函数。\n"
      "\n"
      "--calc-type 取值:\n"
      "  normal       默认，行级表达式，如 [利润]/[销售额]\n"
      "  window       窗口函数，如 SUM([x]) OVER(PARTITION BY [y] ORDER BY [z])\n"
      "  aggregation  聚合函数，如 SUM([利润])/SUM([销售额])，结果按卡片的维度聚合\n"
      "\n"
      "公式中用方括号引用字段名，如 [字段名]；中文字段名和含特殊字符的字段名必须加方括号。\n"
      "抽取和上传的数据集使用 Apache Spark SQL 语法，直连数据集使用源数据库的 SQL 语法。\n"
      "\n"
      "示例:\n"
      "  # 比率\n"
      "  vexods dataset calc-field add <ds_id> --name 利润率 --formula \"[利润]/[销售额]\"\n"
      "\n"
      "  # 日期差（天）\n"
      "  vexods dataset calc-field add <ds_id> --name 发货天数 --formula \"DATEDIFF([发货日期], [下单日期])\" --type INT\n"
      "\n"
      "  # CASE 表达式\n"
      "  vexods dataset calc-field add <ds_id> --name 规模 --formula \"CASE WHEN [销售额] > 10000 THEN '大' ELSE '小' "
      "END\" --type STRING\n"
      "\n"
      "  # 累计求和（窗口函数）\n"
      "  vexods dataset calc-field add <ds_id> --name 累计销售额 --formula \"SUM([销售额]) OVER(PARTITION BY [地区] "
      "ORDER BY [日期])\" --calc-type window\n"
      "\n"
      "  # 聚合比率\n"
      "  vexods dataset calc-field add <ds_id> --name 整体利润率 --formula \"SUM([利润])/SUM([销售额])\" --calc-type "
      "aggregation";
  cli::FlagSet& f = cmd->Flags();
  f.String("name", "", "", "字段名（必填）", &flags->name);
  f.String("formula", "", "", "计算公式（SQL 表达式，必填）", &flags->formula);
  // The default applies only when adding. The update command defaults its type to empty, because
  // there an empty flag means that the attribute stays as it is.
  f.String("type", "", "DOUBLE", "字段类型: DOUBLE, INT, LONG, STRING, DATE 等", &flags->type);
  f.String("calc-type", "", "", "计算类型: normal, window, aggregation", &flags->calcType);
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runCalcFieldAdd(env, args.at(0), *flags);
  });
  return cmd;
}

std::unique_ptr<cli::Command> newCalcFieldUpdateCmd(Program& p) {
  auto flags = std::make_shared<calcFieldUpdateFlags>();
  auto cmd = std::make_unique<cli::Command>("update <ds_id> --fd-id <fd_id>", "更新数据集计算字段");
  cmd->longText =
      "更新已有的计算字段。\n"
      "\n"
      "示例:\n"
      "  # 修改公式\n"
      "  vexods dataset calc-field update <ds_id> --fd-id <fd_id> --formula \"[利润]/[成本]\"\n"
      "\n"
      "  # 同时修改名称和公式\n"
      "  vexods dataset calc-field update <ds_id> --fd-id <fd_id> --name 成本利润率 --formula \"[利润]/[成本]\"\n"
      "\n"
      "  # 改为聚合计算\n"
      "  vexods dataset calc-field update <ds_id> --fd-id <fd_id> --formula \"SUM([利润])/SUM([成本])\" --calc-type "
      "aggregation";
  cli::FlagSet& f = cmd->Flags();
  f.String("fd-id", "", "", "字段 ID（必填）", &flags->fdId);
  f.String("name", "", "", "新字段名", &flags->name);
  f.String("formula", "", "", "新计算公式", &flags->formula);
  f.String("type", "", "", "新字段类型", &flags->type);
  f.String("calc-type", "", "", "计算类型: normal, window, aggregation", &flags->calcType);
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runCalcFieldUpdate(env, args.at(0), *flags);
  });
  return cmd;
}

std::unique_ptr<cli::Command> newCalcFieldDeleteCmd(Program& p) {
  auto flags = std::make_shared<calcFieldDeleteFlags>();
  auto cmd = std::make_unique<cli::Command>("delete <ds_id> --fd-id <fd_id>", "删除数据集计算字段");
  cli::FlagSet& f = cmd->Flags();
  f.String("fd-id", "", "", "字段 ID（必填）", &flags->fdId);
  // Confirmation is not bound to the flags object like the field ID; the handler reads it by name
  // and passes it on as a separate argument.
  f.Bool("yes", "", false, "确认删除");
  cmd->runE = p.Handler([flags](Env& env, cli::Command& c, const cli::Args& args) {
    return runCalcFieldDelete(env, args.at(0), *flags, c.GetBool("yes"));
  });
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> newCalcFieldCmd(Program& p) {
  auto group = std::make_unique<cli::Command>("calc-field", "管理数据集计算字段");
  group->longText = "在数据集上新建、更新或删除计算字段（不需要 ETL）。";
  group->AddCommand(newCalcFieldAddCmd(p));
  // This adds the command without its flags; registerCalcFieldBatchAdd attaches them once the
  // whole tree can be searched.
  group->AddCommand(newCalcFieldBatchAddCmd(p));
  group->AddCommand(newCalcFieldUpdateCmd(p));
  group->AddCommand(newCalcFieldDeleteCmd(p));
  return group;
}

// Name, type and formula are sent in every case, the other members only when they hold text, so an
// absent value is left out of the request and not sent as an empty string. With withCalcType false
// the calculation type is dropped even if the entry has one.
base::json::Object calcFieldCreateBody(const batchCalcField& entry, bool withCalcType) {
  base::json::Object body = {{"name", entry.Name}, {"fdType", entry.FdType}, {"formula", entry.Formula}};
  if (!entry.Alias.empty()) body["alias"] = entry.Alias;
  if (!entry.Annotation.empty()) body["annotation"] = entry.Annotation;
  if (withCalcType && !entry.CalculationType.empty()) body["calculationType"] = entry.CalculationType;
  return body;
}

// Searches both field lists of the reply, `columns` first, and falls back to an ID at the top
// level, `fdId` before `id`. The result is empty when none of these is present, so callers must
// accept an empty ID.
std::string findCreatedFieldID(const Value& payload, std::string_view name) {
  for (const char* member : {"columns", "virtualColumns"}) {
    const base::json::Array* list = base::json::GetArray(payload.AsObject(), member);
    if (!list) continue;
    for (const Value& field : *list) {
      const Value* fieldName = field.Find("name");
      if (!field.IsObject() || !fieldName || !fieldName->IsString() || fieldName->AsString() != name) continue;
      // A field without a formula is not a calculated one, so a stored column with the same name
      // is passed over and its ID is not reported by mistake.
      if (base::json::GetString(field.AsObject(), "formula").empty()) continue;
      // The first match ends the search: the top-level IDs are not tried, even if this field has
      // no ID of its own.
      return base::json::GetString(field.AsObject(), "fdId");
    }
  }
  if (std::string id = base::json::GetString(payload.AsObject(), "fdId"); !id.empty()) return id;
  return base::json::GetString(payload.AsObject(), "id");
}

// Only the presence of name and formula is checked before the request. The formula and the
// calculation type go out as typed, and the type is upper-cased, so "int" is sent as "INT".
base::Result<void> runCalcFieldAdd(Env& env, std::string_view dsId, const calcFieldAddFlags& flags) {
  if (flags.name.empty()) return base::Fail(base::NewError("必须通过 --name 指定字段名"));
  if (flags.formula.empty()) return base::Fail(base::NewError("必须通过 --formula 指定计算公式"));
  auto client = env.client();
  if (!client) return base::Fail(client.error());

  const std::string type = base::ToUpperText(flags.type);
  base::json::Object body = {{"name", flags.name}, {"fdType", type}, {"formula", flags.formula}};
  // Left out when not given, so the request carries no calculation type at all.
  if (!flags.calcType.empty()) body["calculationType"] = flags.calcType;
  auto text = (*client)->Do("POST", datasetPath(dsId, "/column"), base::json::WriteCompact(body));
  if (!text) return base::Fail(base::Errorf("新建计算字段失败: %w", text.error()));
  if (env.flags.raw) {
    env.out << *text << '\n';
    return {};
  }
  auto decoded = base::json::unwrapJSON(*text);
  // The request has already gone through without an error by now, so a reply that cannot be
  // decoded is printed as it came and the command still succeeds.
  if (!decoded) {
    env.out << *text << '\n';
    return {};
  }
  env.out << base::Format("✓ 计算字段已创建: %s (fdId: %s)\n", flags.name,
                          findCreatedFieldID(base::json::payloadOf(*decoded), flags.name));
  env.out << base::Format("  公式: %s\n", flags.formula);
  env.out << base::Format("  类型: %s\n", type);
  return {};
}

// Flags are checked before the client is requested, so an incomplete command line causes no
// traffic. The field is then read, changed in memory and posted back; a change made by someone
// else between the read and the post can be overwritten.
base::Result<void> runCalcFieldUpdate(Env& env, std::string_view dsId, const calcFieldUpdateFlags& flags) {
  if (auto r = checkFdIdFlag(flags.fdId); !r) return r;
  if (flags.name.empty() && flags.formula.empty() && flags.type.empty() && flags.calcType.empty())
    return base::Fail(base::NewError("至少指定一个要更新的属性 (--name, --formula, --type, --calc-type)"));
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto column = fetchDatasetColumn(**client, dsId, flags.fdId);
  if (!column) return base::Fail(column.error());
  const base::json::Object& live = column->field.AsObject();

  // A physical field has no formula: giving it one would turn stored data
  // into a computed column behind every card bound to it.
  if (datasetColumnKind(*column) == kPhysicalField && (!flags.formula.empty() || !flags.calcType.empty())) {
    std::vector<std::string> given;
    if (!flags.formula.empty()) given.push_back("--formula");
    if (!flags.calcType.empty()) given.push_back("--calc-type");
    // The condition above guarantees at least one of the two flags, so given[0] exists; the
    // separator is needed only when both were passed.
    std::string joined = given[0];
    if (given.size() > 1) joined += "、" + given[1];
    return base::Fail(base::Errorf(
        "字段 %s (%s) 是物理列，calc-field update 不能为其设置 %s；未提交任何修改。\n"
        "物理列只能改名（--name）或改类型（--type），展示名请用 vexods dataset alias 修改",
        flags.fdId, base::json::GetString(live, "name"), joined));
  }

  // Starting from the live field means that attributes carried by the copy are sent back although
  // no flag mentions them.
  base::json::Object body = editableFieldCopy(column->field);
  // These three are set from the live field whether or not the copy has them, and this must come
  // before the flags are applied or it would undo them. With a live name "a" and formula "[x]",
  // passing --name b sends "b" together with "[x]".
  for (const char* key : {"fdType", "formula", "name"}) body[key] = base::json::GetString(live, key);
  // An empty flag counts as not given here and below, so this command cannot blank out an
  // attribute.
  if (!flags.name.empty()) body["name"] = flags.name;
  if (!flags.formula.empty()) body["formula"] = flags.formula;
  if (!flags.type.empty()) body["fdType"] = base::ToUpperText(flags.type);
  if (!flags.calcType.empty()) body["calculationType"] = flags.calcType;
  if (auto r = (*client)->Do("POST", datasetColumnPath("/api/oriput/data-source/", dsId, flags.fdId),
                             base::json::WriteCompact(body));
      !r)
    return base::Fail(base::Errorf("更新计算字段失败: %w", r.error()));
  env.out << base::Format("✓ 计算字段 %s 已更新\n", flags.fdId);
  return {};
}

// The checks run from cheapest to costliest: the field ID, the confirmation, then the live field.
// The delete request goes out only after all of them have passed.
base::Result<void> runCalcFieldDelete(Env& env, std::string_view dsId, const calcFieldDeleteFlags& flags, bool yes) {
  if (auto r = checkFdIdFlag(flags.fdId); !r) return r;
  // Without confirmation nothing is contacted. The warning goes to the error stream, and the
  // command ends with an error, so a script does not take it for a completed deletion.
  if (!yes) {
    env.err << base::Format("警告: 即将删除计算字段 %s，使用 --yes 确认。\n", flags.fdId);
    return base::Fail(base::NewError("操作已取消"));
  }
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto column = fetchDatasetColumn(**client, dsId, flags.fdId);
  if (!column) return base::Fail(column.error());
  // Read before the deletion, since both the refusal and the final message show the name, and
  // afterwards the field can no longer be looked up.
  const std::string name = base::json::GetString(column->field.AsObject(), "name");
  if (datasetColumnKind(*column) == kPhysicalField)
    return base::Fail(base::Errorf(
        "字段 %s (%s) 是物理列，calc-field delete 只能删除计算字段。\n删除物理列会连同数据一起销毁且不可恢复，所有绑定该列的卡片会断链",
        flags.fdId, name));
  // The path alone identifies the field, so the body is empty.
  if (auto r = (*client)->Do("POST", datasetColumnPath("/api/oridel/data-source/", dsId, flags.fdId), ""); !r)
    return base::Fail(base::Errorf("删除计算字段失败: %w", r.error()));
  env.out << base::Format("✓ 计算字段 %s (%s) 已删除\n", flags.fdId, name);
  return {};
}

}  // namespace commands
