/*
 * Adds the update-fields command, which changes display names and annotations of many dataset
 * fields in a single request. Entries from the JSON file and from repeated flags are merged by
 * field ID into one list of columns, which serves the checks, the request body and the reported
 * count. Checks that need only the input run first, so they also cover a dry run. A real run then
 * loads the live fields, checks IDs and display-name conflicts against them, and posts the body
 * only if both pass.
 */
#include <map>
#include <optional>

#include "base/fmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "output/dryrun.h"
#include "commands/fields/fields.h"
#include "commands/root.h"

namespace commands {
namespace {

using base::json::Value;

// Measured in UTF-16 units by utf16Length, not in bytes: 250 units are accepted and 251 are
// refused.
constexpr std::size_t kMaxAnnotationUnits = 250;

// The pending change of one field: an attribute not given stays as it is on
// the server, one given as the empty text is cleared.
struct fieldUpdate {
  std::optional<std::string> alias;
  std::optional<std::string> annotation;
};

// Field IDs in the order of their first mention, with their changes.
struct updateSet {
  std::vector<std::string> order;
  std::map<std::string, fieldUpdate, std::less<>> byID;

  // Creates the entry on first mention and records its position once, so repeated IDs merge into
  // one column. The returned reference stays valid while more IDs are added, since std::map does
  // not move its elements on insertion.
  fieldUpdate& at(const std::string& fdId) {
    auto [it, added] = byID.try_emplace(fdId);
    if (added) order.push_back(fdId);
    return it->second;
  }
};

std::unique_ptr<cli::Command> newUpdateFieldsCmd(Program& p) {
  // The flag set stores into this object through raw pointers, and the handler reads it after this
  // function has returned. The shared pointer captured by the handler keeps it alive until then.
  auto flags = std::make_shared<updateFieldsFlags>();
  auto cmd = std::make_unique<cli::Command>("update-fields <ds_id>", "批量更新数据集字段展示名(alias)和注释(annotation)");
  cmd->longText =
      "通过 BI 网页使用的结构更新接口，一次请求提交全部字段变更，适合批量翻译字段。\n"
      "省略的属性保持不变；显式传空值（如 --alias <fdId>=）会清除该属性。\n"
      "\n"
      "与 dataset alias 的区别：dataset alias 走单字段专用接口，并会同步改写计算字段公式中对该字段名的引用；"
      "update-fields 把卡片和公式的后续处理交给服务端的结构更新。\n"
      "\n"
      "--file 格式（JSON 数组，每条必须有 fdId，可选 alias 和 annotation）:\n"
      "  [\n"
      "    {\"fdId\": \"fd_1\", \"alias\": \"销售额\", \"annotation\": \"含税金额\"},\n"
      "    {\"fdId\": \"fd_2\", \"alias\": \"地区\"}\n"
      "  ]\n"
      "\n"
      "示例:\n"
      "  # 直接传参（可重复）\n"
      "  vexods dataset update-fields <ds_id> --alias fd_1=销售额 --alias fd_2=地区 --annotation fd_1=含税金额\n"
      "\n"
      "  # 文件模式（几十列一次提交时推荐）\n"
      "  vexods dataset update-fields <ds_id> --file fields.json\n"
      "\n"
      "  # 先看请求体\n"
      "  vexods dataset update-fields <ds_id> --file fields.json --dry-run\n"
      "\n"
      "  # 清除一个字段的 alias\n"
      "  vexods dataset update-fields <ds_id> --alias fd_1=\n"
      "\n"
      "fdId 可用 vexods dataset fields <dsId> 查询。";
  cli::FlagSet& f = cmd->Flags();
  f.StringArray("alias", "", {}, "字段展示名，格式 <fdId>=<显示名>（可重复；值为空则清除）", &flags->alias);
  f.StringArray("annotation", "", {}, "字段注释，格式 <fdId>=<注释>（可重复；值为空则清除；上限 250 字符）",
                &flags->annotation);
  f.String("file", "", "", "批量更新 JSON 文件（数组，每条含 fdId 及可选 alias/annotation）", &flags->file);
  f.Bool("dry-run", "", false, "仅输出请求体，不执行更新", &flags->dryRun);
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runUpdateFields(env, args.at(0), *flags);
  });
  return cmd;
}

// Splits "<fdId>=<value>" at its first "="; the ID must not be empty.
base::Result<std::pair<std::string, std::string>> splitFlagValue(std::string_view flag, const std::string& value) {
  const std::size_t eq = value.find('=');
  // Position 0 is refused as well, since it would mean an empty ID. "fd_1=a=b" yields fd_1 and
  // "a=b", while "fd_1=" yields an empty value, which clears the attribute.
  if (eq == std::string::npos || eq == 0)
    return base::Fail(base::Errorf("--%s 格式必须为 <fdId>=<值>，实际: %q", flag, value));
  return std::pair{value.substr(0, eq), value.substr(eq + 1)};
}

}  // namespace

void registerUpdateFields(Program& p) {
  cli::Command* dataset = p.root->FindChild("dataset");
  if (!dataset) return;  // the dataset step has not run
  dataset->AddCommand(newUpdateFieldsCmd(p));
}

// Counts a code point above 0xFFFF as two units and any other as one, so "a😀" has length 3. A text
// of 250 common Chinese characters fits the annotation limit although it takes 750 bytes in UTF-8.
std::size_t utf16Length(std::string_view s) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    const base::DecodedRune r = base::DecodeRune(s, i);
    units += r.rune > 0xFFFF ? 2 : 1;
    i += r.size;
  }
  return units;
}

base::Result<std::vector<Value>> parseFieldMetadataFile(std::string_view data) {
  auto fail = [](base::Error cause) {
    return base::Fail(base::Errorf("--file 必须是 JSON 数组（[{\"fdId\":...,\"alias\":...,\"annotation\":...}]）: %w",
                                   cause));
  };
  auto decoded = base::json::Parse(data);
  if (!decoded) return fail(decoded.error());
  std::vector<Value> elements;
  // A file holding just null counts as an empty list, so the flags alone can still supply changes.
  if (decoded->IsNull()) return elements;
  if (!decoded->IsArray())
    return fail(base::Errorf("cannot unmarshal %s into an array of objects", jsonKindName(decoded->type())));
  const base::json::Array& items = decoded->AsArray();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].IsNull()) {
      // A null element becomes an empty object instead of being dropped. That keeps the numbering
      // of later entries intact, and buildFieldUpdateColumns then rejects this one by its number
      // for lacking an fdId.
      elements.emplace_back(base::json::Object{});
      continue;
    }
    if (!items[i].IsObject())
      return fail(base::Errorf("cannot unmarshal %s into an object (element %d)",
                               jsonKindName(items[i].type()), i + 1));
    elements.push_back(items[i]);
  }
  return elements;
}

// Merges the sources in a fixed order: file first, then the flags, with later values replacing
// earlier ones per attribute. If the file gives fd_1 alias A and annotation N, and a flag says
// fd_1=B, the column carries alias B and still annotation N. File elements must be objects, which
// parseFieldMetadataFile ensures.
base::Result<std::vector<base::json::Object>> buildFieldUpdateColumns(const std::vector<Value>& fileElements,
                                                                      const std::vector<std::string>& aliasValues,
                                                                      const std::vector<std::string>& annotationValues) {
  updateSet updates;
  for (std::size_t i = 0; i < fileElements.size(); ++i) {
    const base::json::Object& o = fileElements[i].AsObject();
    const std::size_t n = i + 1;
    const std::string fdId = base::json::GetString(o, "fdId");
    if (fdId.empty()) return base::Fail(base::Errorf("--file 第 %d 条缺少 fdId", n));
    fieldUpdate& u = updates.at(fdId);
    if (const Value* alias = fileElements[i].Find("alias")) {
      // A present alias of another type is an error rather than being ignored, because an ignored
      // one would look like an attribute left unchanged.
      if (!alias->IsString()) return base::Fail(base::Errorf("--file 第 %d 条 alias 必须是字符串", n));
      u.alias = alias->AsString();
    }
    if (const Value* annotation = fileElements[i].Find("annotation")) {
      if (!annotation->IsString()) return base::Fail(base::Errorf("--file 第 %d 条 annotation 必须是字符串", n));
      u.annotation = annotation->AsString();
    }
  }
  for (const std::string& value : aliasValues) {
    auto kv = splitFlagValue("alias", value);
    if (!kv) return base::Fail(kv.error());
    updates.at(kv->first).alias = kv->second;
  }
  for (const std::string& value : annotationValues) {
    auto kv = splitFlagValue("annotation", value);
    if (!kv) return base::Fail(kv.error());
    updates.at(kv->first).annotation = kv->second;
  }

  std::vector<base::json::Object> columns;
  for (const std::string& fdId : updates.order) {
    const fieldUpdate& u = updates.byID.find(fdId)->second;
    // An entry that names a field but gives neither attribute produces no column. If nothing else
    // remains, runUpdateFields reports that there are no changes.
    if (!u.alias && !u.annotation) continue;
    base::json::Object column = {{"fdId", fdId}};
    if (u.alias) column["alias"] = *u.alias;
    if (u.annotation) {
      // The length is checked after merging, so an overlong annotation from the file does not
      // matter when a flag has replaced it.
      if (const std::size_t units = utf16Length(*u.annotation); units > kMaxAnnotationUnits)
        return base::Fail(base::Errorf("字段 %s 的 annotation 长度 %d 超过上限 %d 字符", fdId, units,
                                       kMaxAnnotationUnits));
      column["annotation"] = *u.annotation;
    }
    columns.push_back(std::move(column));
  }
  return columns;
}

// Checks the new display names against each other and for reserved characters, without asking the
// server. Conflicts with fields outside the batch are left to validateAliasConflicts.
base::Result<void> validateAliasValues(const std::vector<base::json::Object>& columns) {
  std::map<std::string, std::string, std::less<>> holder;  // alias -> the field ID that carries it
  for (const base::json::Object& column : columns) {
    const std::string alias = base::json::GetString(column, "alias");
    // Empty covers both an alias not given and one being cleared. Several fields may be cleared at
    // once, so these must not count as duplicates of each other.
    if (alias.empty()) continue;
    const std::string fdId = base::json::GetString(column, "fdId");
    if (holdsAnyOf(alias, kReservedAliasChars))
      return base::Fail(base::Errorf("字段 %s 的展示名 %q 含保留字符（%s 均不允许），请改名后重试", fdId, alias,
                                     spacedChars(kReservedAliasChars)));
    auto [it, added] = holder.try_emplace(alias, fdId);
    if (!added)
      return base::Fail(base::Errorf("本批次中字段 %s 与 %s 的展示名都是 %q，展示名在数据集内必须唯一", it->second,
                                     fdId, alias));
  }
  return {};
}

// Gathers all unknown IDs before failing, so one run shows the whole list in column order.
base::Result<void> verifyFieldIDsExist(std::string_view dsId, const std::vector<datasetFieldMeta>& fields,
                                       const std::vector<base::json::Object>& columns) {
  fieldNameSet live;
  for (const datasetFieldMeta& f : fields) live.insert(f.fdID);
  std::vector<std::string> unknown;
  for (const base::json::Object& column : columns)
    if (std::string id = base::json::GetString(column, "fdId"); !live.contains(id)) unknown.push_back(id);
  if (unknown.empty()) return {};
  return base::Fail(base::Errorf("以下 fdId 在数据集 %s 中不存在: %s\n可执行 vexods dataset fields %s 查询正确的 fdId",
                                 dsId, base::Join(unknown, ", "), dsId));
}

// Works out the display name each live field would have after the update and groups the fields by
// it. If fd_1 is named city and has no alias, setting the alias of fd_2 to city puts both in one
// group and fails.
base::Result<void> validateAliasConflicts(const std::vector<datasetFieldMeta>& fields,
                                          const std::vector<base::json::Object>& columns) {
  std::map<std::string, std::string, std::less<>> changedAlias;
  for (const base::json::Object& column : columns)
    if (base::json::Has(column, "alias"))
      changedAlias[base::json::GetString(column, "fdId")] = base::json::GetString(column, "alias");

  struct group {
    std::vector<std::string> ids;
    bool touched = false;
  };
  std::vector<std::string> order;  // display names in the order of their first field
  std::map<std::string, group, std::less<>> groups;
  for (const datasetFieldMeta& f : fields) {
    auto changed = changedAlias.find(f.fdID);
    std::string display = changed != changedAlias.end() ? changed->second : f.alias;
    // A field whose alias is cleared, or that never had one, is shown under its original name, so
    // clearing an alias can itself cause a conflict.
    if (display.empty()) display = f.name;
    auto [it, added] = groups.try_emplace(display);
    if (added) order.push_back(display);
    it->second.ids.push_back(f.fdID);
    if (changed != changedAlias.end()) it->second.touched = true;
  }
  std::vector<std::string> lines;
  for (const std::string& display : order) {
    const group& g = groups.find(display)->second;
    // A group counts only if this batch sets or clears the alias of one of its fields. Duplicates
    // that already exist elsewhere in the dataset therefore do not block an unrelated update.
    if (display.empty() || g.ids.size() < 2 || !g.touched) continue;
    lines.push_back(base::Format("展示名 %q 将同时属于字段 %s", display, base::Join(g.ids, ", ")));
  }
  if (lines.empty()) return {};
  return base::Fail(base::Errorf(
      "更新后存在展示名冲突（数据集内展示名/原名需唯一，服务端会报 2002 duplicateFieldError）:\n  %s",
      base::Join(lines, "\n  ")));
}

// Each step returns on its first error, and the POST is the only call here that changes data, so a
// failed check leaves the dataset as it was.
base::Result<void> runUpdateFields(Env& env, std::string_view dsId, const updateFieldsFlags& flags) {
  std::vector<Value> fileElements;
  if (!flags.file.empty()) {
    auto data = readFileFlag(flags.file);
    if (!data) return base::Fail(data.error());
    auto elements = parseFieldMetadataFile(*data);
    if (!elements) return base::Fail(elements.error());
    fileElements = std::move(*elements);
  }
  auto columns = buildFieldUpdateColumns(fileElements, flags.alias, flags.annotation);
  if (!columns) return base::Fail(columns.error());
  if (columns->empty())
    return base::Fail(base::NewError("没有任何字段变更，请通过 --alias / --annotation / --file 指定"));
  if (auto r = validateAliasValues(*columns); !r) return r;

  // The columns are copied into the body, not moved, because the later checks and the success
  // message still read them.
  base::json::Array columnValues(columns->begin(), columns->end());
  const base::json::Object body = {{"columns", base::json::Value(std::move(columnValues))}};
  const std::string path = datasetPath(dsId, "/update-structure");
  // A dry run ends before a client is requested, so it shows the body without confirming that the
  // field IDs exist or that the names are free among the live fields.
  if (flags.dryRun) {
    const base::json::Object target = {{"dsId", std::string(dsId)},
                                       {"fieldCount", static_cast<double>(columns->size())}};
    return output::writeDryRunPlan(env.out, "dataset update-fields", Value(target), {{"POST", path, Value(body)}},
                           {"省略的属性不变；空字符串会清除该属性；annotation 上限 250 字符"});
  }

  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto fields = fetchDatasetFieldMeta(**client, dsId);
  if (!fields) return base::Fail(fields.error());
  // The ID check has to come first: validateAliasConflicts walks the live fields only and would
  // silently pass over a column with an unknown ID.
  if (auto r = verifyFieldIDsExist(dsId, *fields, *columns); !r) return r;
  if (auto r = validateAliasConflicts(*fields, *columns); !r) return r;
  if (auto r = (*client)->Do("POST", path, base::json::WriteCompact(body)); !r)
    return base::Fail(base::Errorf("批量更新字段失败: %w", r.error()));
  // The number counts fields, not attributes: one field given both an alias and an annotation is
  // reported as 1.
  env.out << base::Format("✓ 已更新 %d 个字段的元数据\n", columns->size());
  env.out << base::Format("  可执行: vexods dataset fields %s 回读确认\n", dsId);
  return {};
}

}  // namespace commands
