/*
 * Prints the row and column permissions that apply to a dataset, using GET requests only.
 * runDatasetPermissionGet reads the dataset first, because its config decides where the rules come
 * from: a bound template is fetched by its own ID, otherwise the dataset's own security filter is
 * read. Either way the decoded rules go to printSecurityFilter, which prints the owner switch, the
 * column section and the row section, and leaves the one-line texts to the format functions.
 */
#include "commands/fields/permission.h"

#include <vector>

#include "base/fmt.h"
#include "base/strings.h"
#include "commands/fields/lookup.h"
#include "commands/root.h"
#include "commands/validators.h"

namespace commands {

using base::json::Value;

namespace {

// The payload of an answer. An answer that is not JSON is an error: shown as
// an empty set it would read as "no rules", which may be untrue.
base::Result<Value> decodePayload(const std::string& text, std::string_view what) {
  auto decoded = base::json::unwrapJSON(text);
  if (!decoded) return base::Fail(base::Errorf("%s: %w", what, decoded.error()));
  return base::json::payloadOf(*decoded);
}

// Only a JSON true counts as enabled; a missing member or a text "true" reads as 未启用.
std::string enabledText(const Value& section) {
  return section["enabled"].IsBool() && section["enabled"].AsBool() ? "已启用" : "未启用";
}

}  // namespace

// ---- records and registration ---------------------------------------------

std::unique_ptr<cli::Command> newPermissionCmd() {
  return std::make_unique<cli::Command>("permission", "数据集行列权限（只读）");
}

std::unique_ptr<cli::Command> newPermissionGetCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("get <ds_id>", "查看数据集行列权限配置（含关联模板内容）");
  cmd->longText =
      "查看数据集的行权限/列权限配置（只读，对应 BI UI 的「行列权限」）。\n"
      "\n"
      "展示内容：\n"
      "  - 列权限开关与规则（禁用列/可见列 + 适用的用户/用户组）\n"
      "  - 行权限开关与规则（条件规则/自定义表达式 + 默认规则）\n"
      "  - 是否对数据集所有者生效\n"
      "  - 若数据集关联了行列权限模板，同时展示模板的名称与规则内容\n"
      "\n"
      "设置/修改行列权限请使用 BI 网页端（数据集 → 行列权限）。";
  cmd->runE = p.Handler([](Env& env, cli::Command&, const cli::Args& args) {
    return runDatasetPermissionGet(env, args.at(0));
  });
  return cmd;
}

// The dataset step must run first, since `get` is added to the `permission` group found by path.
// Without that group nothing is registered and no error is raised.
void registerPermission(Program& p) {
  cli::Command* permission = p.root->Find({"dataset", "permission"});
  if (!permission) return;  // the dataset step has not attached the group
  permission->AddCommand(newPermissionGetCmd(p));
}

// ---- the view -------------------------------------------------------------

securityFilterTemplate securityFilterTemplateRef(const Value& dataset) {
  const Value& config = dataset["config"];
  if (!config.IsObject()) return {};
  const Value& ref = config["sfTemplate"];
  // An object under "sfTemplate" decides alone; "sfTemplateId" is read only without that object,
  // and then no name is known.
  if (ref.IsObject()) return {ref["sfTemplateId"].AsString(), ref["sfTemplateName"].AsString()};
  return {config["sfTemplateId"].AsString(), ""};
}

base::Result<void> runDatasetPermissionGet(Env& env, std::string_view dsId) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("GET", datasetPath(dsId), "");
  if (!text) return base::Fail(base::Errorf("获取数据集信息失败: %w", text.error()));
  auto dataset = decodePayload(*text, "解析数据集信息失败");
  if (!dataset) return base::Fail(dataset.error());
  // The heading goes out before the second request, so a failure further down leaves the lines
  // printed so far on the output.
  env.out << base::Format("# 数据集行列权限: %s (%s)\n", (*dataset)["name"].AsString(), dsId);

  const securityFilterTemplate tpl = securityFilterTemplateRef(*dataset);
  if (!tpl.id.empty()) {
    env.out << base::Format("关联模板: %s (%s) —— 数据集当前生效的是该模板的规则，内容如下\n", tpl.name, tpl.id);
    // The ID becomes a path segment of the next request, so it has to pass the ID check before the
    // path is built.
    if (auto ok = validateURLPathID("sfTemplateId", tpl.id); !ok) return base::Fail(ok.error());
    auto answer = (*client)->Do("GET", "/api/security-filter-template/" + tpl.id, "");
    // A failed template request only warns and still ends the command successfully, as the
    // template's name and ID are already shown. An answer that arrives but does not decode is an
    // error.
    if (!answer) {
      env.err << base::Format("警告: 获取模板详情失败（可能无模板查看权限）: %v\n", answer.error());
      return {};
    }
    auto payload = decodePayload(*answer, "解析模板详情失败");
    if (!payload) return base::Fail(payload.error());
    const Value& permitted = (*payload)["hasPermission"];
    // Only an explicit false stops here; when "hasPermission" is missing or not a boolean, the
    // rules are printed.
    if (permitted.IsBool() && !permitted.AsBool()) {
      env.out << "（当前用户无该模板的查看权限，仅能看到模板名称）\n";
      return {};
    }
    const Value& filter = (*payload)["template"];
    // The rules may sit under "template" or directly in the payload, so without the nested object
    // the payload itself is printed.
    printSecurityFilter(env.out, filter.IsObject() ? filter : *payload);
    return {};
  }

  env.out << "关联模板: 无（使用数据集自身规则）\n";
  // Without a template this answer is the only source of rules, so a failed request is an error
  // here, not a warning.
  auto answer = (*client)->Do("GET", datasetPath(dsId, "/security-filter"), "");
  if (!answer) return base::Fail(base::Errorf("获取行列权限失败: %w", answer.error()));
  auto filter = decodePayload(*answer, "解析行列权限失败");
  if (!filter) return base::Fail(filter.error());
  printSecurityFilter(env.out, *filter);
  return {};
}

void printSecurityFilter(std::ostream& out, const Value& filter) {
  const Value& owner = filter["applyToOwner"];
  out << base::Format("对数据集所有者生效: %s\n", owner.IsBool() && owner.AsBool() ? "是" : "否");
  const Value& column = filter["column"];
  out << base::Format("\n## 列权限: %s\n", enabledText(column));
  printSecurityRules(out, column["rules"]);
  const Value& row = filter["row"];
  out << base::Format("\n## 行权限: %s\n", enabledText(row));
  if (const Value& rule = row["defaultRule"]; rule.IsObject())
    out << base::Format("默认规则（未命中任何规则的用户）: %s\n", defaultRowRuleText(rule));
  printSecurityRules(out, row["rules"]);
}

void printSecurityRules(std::ostream& out, const Value& rules) {
  const base::json::Array& list = rules.AsArray();
  if (list.empty()) {
    out << "（无规则）\n";
    return;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Value& rule = list[i];
    // A skipped element still uses up its number: with a non-object in second place of three, the
    // entries shown are 1 and 3, matching their places in the server's list.
    if (!rule.IsObject()) continue;
    out << base::Format("%d. [%s] 适用: %s\n", i + 1, rule["ruleId"].AsString(),
                        formatUserAndGroups(rule["userAndGroups"]));
    const std::string& type = rule["ruleType"].AsString();
    if (type == "COLUMN") {
      out << base::Format("   类型: 禁用列  列: %s\n", formatSecurityColumns(rule["forbiddenColumns"]));
    } else if (type == "VISIBLE") {
      out << base::Format("   类型: 可见列  列: %s\n", formatSecurityColumns(rule["forbiddenColumns"]));
    } else if (type == "ADVANCED") {
      out << base::Format("   类型: 行权限-条件规则  条件: %s\n", formatAdvancedConditions(rule["advanced"]));
    } else if (type == "FREEFORM") {
      out << base::Format("   类型: 行权限-自定义表达式  表达式: %s\n", rule["freeform"].AsString());
    } else {
      out << base::Format("   类型: %s\n", type);
    }
    if (const std::string& comment = rule["comment"].AsString(); !comment.empty())
      out << base::Format("   备注: %s\n", comment);
  }
}

// A type outside the four known ones is returned unchanged, so an unfamiliar server value still
// shows up in the output.
std::string defaultRowRuleText(const Value& rule) {
  const std::string& type = rule["ruleType"].AsString();
  if (type == "HIDDEN") return "HIDDEN（默认不可见任何数据）";
  if (type == "VISIBLE") return "VISIBLE（默认可见全部数据）";
  if (type == "ADVANCED") return "ADVANCED（默认按条件过滤）: " + formatAdvancedConditions(rule["advanced"]);
  if (type == "FREEFORM") return "FREEFORM（默认按表达式过滤）: " + std::string(rule["freeform"].AsString());
  return type;
}

std::string formatUserAndGroups(const Value& list) {
  if (list.AsArray().empty()) return "（未指定用户/用户组）";
  std::vector<std::string> parts;
  for (const Value& entry : list.AsArray()) {
    if (!entry.IsObject()) continue;
    const std::string& name = entry["name"].AsString();
    // An entry without a name falls back to its relId: relType "USER" with relId "u1" gives
    // "用户:u1". An unknown relType becomes the prefix itself, and without one the name stands
    // alone.
    const std::string& shown = name.empty() ? entry["relId"].AsString() : name;
    const std::string& relType = entry["relType"].AsString();
    if (relType == "USER") {
      parts.push_back("用户:" + shown);
    } else if (relType == "GROUP" || relType == "USER_GROUP") {
      parts.push_back("用户组:" + shown);
    } else if (!relType.empty()) {
      parts.push_back(relType + ":" + shown);
    } else {
      parts.push_back(shown);
    }
  }
  return base::Join(parts, ", ");
}

std::string formatSecurityColumns(const Value& list) {
  if (list.AsArray().empty()) return "（无）";
  std::vector<std::string> parts;
  for (const Value& column : list.AsArray()) {
    if (!column.IsObject()) continue;
    std::string shown;
    // The first non-empty member wins, so a column with an empty alias and the name "city" shows
    // as "city".
    for (const char* key : {"alias", "name", "fdId"}) {
      shown = column[key].AsString();
      if (!shown.empty()) break;
    }
    parts.push_back(std::move(shown));
  }
  return base::Join(parts, ", ");
}

std::string formatAdvancedConditions(const Value& list) {
  if (list.AsArray().empty()) return "（无条件）";
  std::vector<std::string> parts;
  for (const Value& element : list.AsArray()) {
    if (!element.IsObject()) continue;
    // A condition may be wrapped in a "value" object or be the element itself; from here on both
    // shapes are read alike.
    const Value& condition = element["value"].IsObject() ? element["value"] : element;
    const std::string& name = condition["name"].AsString();
    std::string part = base::Format("%s %s", name.empty() ? condition["fdId"].AsString() : name,
                                    condition["filterType"].AsString());
    // Without values the bracketed list is left out: conditions on region and year with filter
    // types EQ and GT and no values give "region EQ 且 year GT".
    if (const base::json::Array& values = condition["filterValue"].AsArray(); !values.empty()) {
      std::vector<std::string> shown;
      for (const Value& v : values) shown.push_back(base::json::DefaultText(v));
      part += " [" + base::Join(shown, ", ") + "]";
    }
    parts.push_back(std::move(part));
  }
  return base::Join(parts, " 且 ");
}

}  // namespace commands
