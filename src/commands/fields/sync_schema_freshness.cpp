// The proof, before apply submits anything, that a plan still describes the
// dataset and its source as they are now. The plan is a file the user
// edits, so everything of it that reaches the change request is checked
// against the live dataset here, not only the fields.
#include <set>

#include "base/fmt.h"
#include "base/strings.h"
#include "commands/fields/sync_schema.h"

namespace commands {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

// Compares a plan with fresh reads of the dataset and its source, stopping at the first check that
// fails. verifySyncSchemaPlanFreshness runs the sequence: load and compare the dataset, preview
// the source with the plan's query and compare the columns with newFields, then load and compare
// the dataset again. Old fields are paired by field ID and source columns by name. Types on both
// sides pass through normalizeSyncSchemaFieldType, so a difference in case or outer blanks is no
// change.
const std::string kNoValue = "(无)";

// Renders one member for the error text. A key that is absent shows the placeholder, which keeps
// it apart from a key that is present with the value null.
std::string memberText(const Object& o, std::string_view key) {
  auto it = o.find(key);
  return it == o.end() ? kNoValue : base::json::WriteCompact(it->second);
}

// The live query against the plan's: every member must be the same, except
// the query text of a "query" dataset, which plan --sql may have rewritten.
base::Result<void> compareTableQuery(const std::optional<Object>& live, const std::optional<Object>& planned) {
  // An absent query is compared as an empty object. The encoder leaves out an empty tableQuery and
  // the decoder reads that back as unset, so the two must count as equal.
  const Object none;
  const Object& l = live ? *live : none;
  const Object& p = planned ? *planned : none;
  // Taken from the live dataset, so changing queryType in the plan file cannot open the exemption
  // for the query text.
  const bool rewritable = base::json::GetString(l, "queryType") == "query";
  // The union of both key sets catches members that were added or removed as well as changed ones.
  // The set is sorted, so the first difference in key order is the one reported.
  std::set<std::string, std::less<>> keys;
  for (const auto& [k, _] : l) keys.insert(k);
  for (const auto& [k, _] : p) keys.insert(k);
  for (const std::string& key : keys) {
    auto li = l.find(key);
    auto pi = p.find(key);
    // Only a non-empty planned query is exempt. If the live query is "SELECT 1" and the plan's was
    // blanked or deleted, the key falls through to the comparison and the plan is refused.
    if (key == "query" && rewritable && !base::json::GetString(p, "query").empty()) continue;
    if (li != l.end() && pi != p.end() && li->second == pi->second) continue;
    return base::Fail(base::Errorf(
        "数据集查询配置 tableQuery.%s 已从 %s 变为 %s，计划已过期，请重新执行 plan"
        "（只有 queryType=query 的数据集可以用 plan --sql 改写 query）",
        key, memberText(p, key), memberText(l, key)));
  }
  return {};
}

// The planned old fields by field ID, matched records first.
base::Result<syncSchemaFieldMap> plannedOldFields(const syncSchemaPlan& plan) {
  syncSchemaFieldMap fields;
  auto add = [&](const std::string& fdId, const std::string& name, const std::string& type) -> base::Result<void> {
    const std::string normal = normalizeSyncSchemaFieldType(type);
    if (fdId.empty() || name.empty() || normal.empty())
      return base::Fail(base::Errorf("计划包含信息不完整的原字段: fdId=%q name=%q fdType=%q", fdId, name, type));
    // try_emplace leaves an existing entry alone and reports it, so an ID listed twice fails,
    // whether within one list or once in matched and once in unmappedOrig.
    if (!fields.try_emplace(fdId, syncSchemaPhysicalField{fdId, name, normal}).second)
      return base::Fail(base::Errorf("计划包含重复原字段 fdId=%s", fdId));
    return {};
  };
  for (const syncSchemaMatched& m : plan.Matched)
    if (auto ok = add(m.OrigFdID, m.OrigName, m.OrigType); !ok) return base::Fail(ok.error());
  for (const syncSchemaUnmapped& u : plan.UnmappedOrig)
    if (auto ok = add(u.OrigFdID, u.OrigName, u.OrigType); !ok) return base::Fail(ok.error());
  return fields;
}

}  // namespace

// Maps each planned column name to its normalized type. Names are compared exactly, so "id" and
// "ID" are two columns, while a repeated name or an empty name or type is an error.
base::Result<syncSchemaTypeMap> expectedSyncSchemaFields(const std::vector<Object>& newFields) {
  syncSchemaTypeMap expected;
  for (const Object& f : newFields) {
    const std::string name = base::json::GetString(f, "name");
    std::string type = normalizeSyncSchemaFieldType(base::json::GetString(f, "fdType"));
    if (name.empty() || type.empty())
      return base::Fail(base::Errorf("计划 newFields 包含信息不完整的字段: name=%q fdType=%q", name, type));
    if (!expected.try_emplace(name, std::move(type)).second)
      return base::Fail(base::Errorf("计划 newFields 包含重复字段名 %q", name));
  }
  return expected;
}

base::Result<void> verifySyncSchemaTargetFieldsFreshness(const syncSchemaFieldMap& current,
                                                         const syncSchemaPlan& plan) {
  auto planned = plannedOldFields(plan);
  if (!planned) return base::Fail(planned.error());
  // Equal sizes plus every planned ID found below prove that the two ID sets are the same, so no
  // search in the other direction is needed. With planned a, b and current a, c the sizes agree,
  // but the lookup of b fails.
  if (planned->size() != current.size())
    return base::Fail(base::Errorf("物理字段数已变化（计划 %d 个，当前 %d 个）", planned->size(), current.size()));
  for (const auto& [fdId, p] : *planned) {
    auto it = current.find(fdId);
    if (it == current.end()) return base::Fail(base::Errorf("计划中的字段 fdId=%s 已不在数据集中", fdId));
    const syncSchemaPhysicalField& c = it->second;
    if (c.Name != p.Name) return base::Fail(base::Errorf("字段 fdId=%s 名称已变化（计划 %s，当前 %s）", fdId, p.Name, c.Name));
    if (c.FdType != p.FdType)
      return base::Fail(
          base::Errorf("字段 %s (fdId=%s) 类型已变化（计划 %s，当前 %s）", p.Name, fdId, p.FdType, c.FdType));
  }
  return {};
}

// Runs twice in verifySyncSchemaPlanFreshness, before and after the source preview. It makes no
// requests itself and works only on the context it is given.
base::Result<void> verifySyncSchemaTargetContextFreshness(const syncSchemaContext& ctx, const syncSchemaPlan& plan) {
  if (ctx.acID != plan.AcID)
    return base::Fail(base::Errorf("数据集账号已从 %s 变为 %s，计划已过期，请重新执行 plan", plan.AcID, ctx.acID));
  // What decides the request's form (form link or query) and the
  // direct-connect ban comes from the live dataset, never from the file.
  if (ctx.sourceType != plan.SourceType)
    return base::Fail(base::Errorf("数据集来源类型已从 %q 变为 %q，计划已过期，请重新执行 plan", plan.SourceType,
                                   ctx.sourceType));
  if (ctx.displayType != plan.DisplayType)
    return base::Fail(base::Errorf("数据集展示类型已从 %q 变为 %q，计划已过期，请重新执行 plan", plan.DisplayType,
                                   ctx.displayType));
  // The display types were found equal just above, so branching on the plan's value is the same as
  // branching on the live one. Form datasets are compared by the linked tableId, the others by
  // their tableQuery.
  if (plan.DisplayType == kVexoFormDisplayType) {
    const std::string current = ctx.vexoFormQuery ? base::json::GetString(*ctx.vexoFormQuery, "tableId") : "";
    const std::string planned = plan.VexoFormQuery ? base::json::GetString(*plan.VexoFormQuery, "tableId") : "";
    if (current != planned)
      return base::Fail(
          base::Errorf("数据集关联 Form 已从 %s 变为 %s，计划已过期，请重新执行 plan", planned, current));
  } else if (auto ok = compareTableQuery(ctx.tableQuery, plan.TableQuery); !ok) {
    return ok;
  }
  // The order of the columns counts: the same keys in another sequence make the plan stale.
  if (ctx.primaryKeyColumns != plan.PrimaryKeyColumns)
    return base::Fail(base::Errorf("数据集主键列已从 [%s] 变为 [%s]，计划已过期，请重新执行 plan",
                                   base::Join(plan.PrimaryKeyColumns, ", "), base::Join(ctx.primaryKeyColumns, ", ")));
  if (auto ok = verifySyncSchemaTargetFieldsFreshness(ctx.physicalFields, plan); !ok)
    return base::Fail(base::Errorf("数据集结构自计划生成后又发生变化，请重新执行 plan: %w", ok.error()));
  return {};
}

// Demands that the previewed columns and newFields hold exactly the same names with the same
// normalized types. Column order plays no part, since both sides are turned into maps first.
base::Result<void> verifySyncSchemaSourceFieldsFreshness(const Array& columns, const std::vector<Object>& newFields) {
  syncSchemaTypeMap current;
  for (const Value& column : columns) {
    // An unreadable entry fails rather than being skipped; skipping it could hide a column the
    // plan knows nothing about.
    if (!column.IsObject()) return base::Fail(base::NewError("源端预览包含无法识别的字段定义"));
    const std::string name = base::json::GetString(column.AsObject(), "name");
    std::string type = normalizeSyncSchemaFieldType(base::json::GetString(column.AsObject(), "fdType"));
    if (name.empty() || type.empty())
      return base::Fail(base::Errorf("源端预览包含信息不完整的字段: name=%q fdType=%q", name, type));
    if (!current.try_emplace(name, std::move(type)).second)
      return base::Fail(base::Errorf("源端预览包含重复字段名 %q", name));
  }
  auto expected = expectedSyncSchemaFields(newFields);
  if (!expected) return base::Fail(expected.error());
  if (auto missing = syncSchemaFieldSetDifference(*expected, current); !missing.empty())
    return base::Fail(base::Errorf("源端预览缺少计划字段: %s", base::Join(missing, ", ")));
  if (auto extra = syncSchemaFieldSetDifference(current, *expected); !extra.empty())
    return base::Fail(base::Errorf("源端预览出现计划外字段: %s", base::Join(extra, ", ")));
  // Both differences above were empty, so each expected name is present in current and the result
  // of find can be dereferenced without a check.
  for (const auto& [name, type] : *expected)
    if (const std::string& now = current.find(name)->second; now != type)
      return base::Fail(base::Errorf("字段 %s 类型已变化（计划 %s，当前 %s）", name, type, now));
  return {};
}

base::Result<void> verifySyncSchemaPlanFreshness(Env& env, clifetch::APIClient& client, const syncSchemaPlan& plan) {
  auto ctx = loadSyncSchemaContext(client, plan.DsID);
  if (!ctx) return base::Fail(ctx.error());
  // Comparing the dataset first refuses a stale plan before a preview is requested and waited for.
  if (auto ok = verifySyncSchemaTargetContextFreshness(*ctx, plan); !ok) return ok;

  env.err << "正在重新预览源端结构，校验计划是否过期...\n";
  // The query apply will submit is the plan's (a --sql rewrite included);
  // the account and the source type are the live dataset's.
  syncSchemaContext preview = *ctx;
  preview.tableQuery = plan.TableQuery;
  // The check above has already shown that, for a form dataset, this link has the same tableId as
  // the live one, so the preview reads the form the dataset is tied to now.
  preview.vexoFormQuery = plan.VexoFormQuery;
  auto columns = fetchCurrentSyncSchemaColumns(env, client, preview);
  if (!columns) return base::Fail(columns.error());
  if (auto ok = verifySyncSchemaSourceFieldsFreshness(*columns, plan.NewFields); !ok)
    return base::Fail(base::Errorf("源端结构自计划生成后又发生变化，请重新执行 plan: %w", ok.error()));

  // The preview can take a while; the account preview alone may be polled for up to 60 seconds.
  // The dataset is therefore loaded again and put through the same checks, so that a change made
  // during the wait also makes the plan stale.
  auto again = loadSyncSchemaContext(client, plan.DsID);
  if (!again) return base::Fail(again.error());
  return verifySyncSchemaTargetContextFreshness(*again, plan);
}

}  // namespace commands
