// After apply: one strict read of the dataset, proving that its physical
// fields are exactly what the plan asked for before success is reported.
#include "base/fmt.h"
#include "base/strings.h"
#include "commands/fields/lookup.h"
#include "commands/fields/sync_schema.h"

namespace commands {
namespace {

using base::json::Object;
using base::json::Value;

}  // namespace

// Reads a dataset definition back and checks it against the sync plan, stopping at the first
// mismatch. verifySyncSchemaApplyResult drives the work: one read becomes a snapshot that indexes
// the same physical fields by ID and by name, and the later checks use only that snapshot. The ID
// index shows whether kept, renamed and dropped fields ended as planned, while the name index is
// compared with the complete expected set and with the added fields. Only when these checks pass
// is the result built that printSyncSchemaApplyResult turns into text.
base::Result<syncSchemaSnapshot> parseSyncSchemaSnapshot(const Value& detail) {
  syncSchemaSnapshot snap;
  // Trimming and upper-casing come before the comparison, so " finished " is accepted as FINISHED.
  // The normalized text is also what the final report prints.
  snap.status = base::ToUpperText(base::TrimSpace(base::json::GetString(detail.AsObject(), "status")));
  if (snap.status != "FINISHED" && snap.status != "SUCCESS")
    return base::Fail(base::Errorf("数据集状态未处于可用终态（期望 FINISHED/SUCCESS，实际 %q）", snap.status));
  const base::json::Array* columns = base::json::GetArray(detail.AsObject(), "columns");
  // A definition without a columns list is not an error here: the snapshot stays empty, and the
  // comparison with the plan has to report what is absent.
  if (!columns) return snap;
  for (const Value& column : *columns) {
    if (!column.IsObject()) return base::Fail(base::NewError("数据集回读包含无法识别的字段定义"));
    const Object& o = column.AsObject();
    // Formula columns are left out before the completeness and duplicate checks, so a computed
    // field can neither fail those checks nor show up later as an extra physical field.
    if (!base::json::GetString(o, "formula").empty()) continue;
    syncSchemaPhysicalField f{base::json::GetString(o, "fdId"), base::json::GetString(o, "name"),
                              normalizeSyncSchemaFieldType(base::json::GetString(o, "fdType"))};
    if (f.FdID.empty() || f.Name.empty() || f.FdType.empty())
      return base::Fail(base::Errorf("数据集回读包含信息不完整的物理字段: fdId=%q name=%q fdType=%q", f.FdID, f.Name,
                                     f.FdType));
    // Both indexes must describe the same fields one to one. emplace keeps the first entry and
    // ignores a second, so without these two lookups a duplicate ID or name would vanish
    // unnoticed.
    if (auto seen = snap.byID.find(f.FdID); seen != snap.byID.end())
      return base::Fail(
          base::Errorf("数据集回读存在重复 fdId=%s（字段 %s / %s）", f.FdID, seen->second.Name, f.Name));
    if (auto seen = snap.byName.find(f.Name); seen != snap.byName.end())
      return base::Fail(base::Errorf("数据集回读存在重复物理字段名 %q（fdId=%s / %s）", f.Name, seen->second.FdID,
                                     f.FdID));
    snap.byID.emplace(f.FdID, f);
    snap.byName.emplace(f.Name, f);
  }
  return snap;
}

base::Result<syncSchemaSnapshot> readSyncSchemaApplySnapshot(clifetch::APIClient& client, std::string_view dsId) {
  auto detail = fetchDatasetPayload(client, dsId, "回读数据集定义失败: %w", "解析数据集回读结果失败: %w");
  if (!detail) return base::Fail(detail.error());
  return parseSyncSchemaSnapshot(*detail);
}

// Looks the field up by its original ID, not its name. A column that was deleted and recreated
// under the right name therefore fails, because its old ID is gone.
base::Result<void> verifyPreservedSyncSchemaField(const syncSchemaFieldMap& byID, std::string_view fdId,
                                                  std::string_view oldName, std::string_view expectedName,
                                                  std::string_view expectedType) {
  auto it = byID.find(fdId);
  if (it == byID.end()) return base::Fail(base::Errorf("保留/改名字段 %s 的原 fdId=%s 未保留", oldName, fdId));
  const syncSchemaPhysicalField& f = it->second;
  if (f.Name != expectedName)
    return base::Fail(base::Errorf("保留/改名字段 %s (fdId=%s) 名称不一致（期望 %s，实际 %s）", oldName, fdId,
                                   expectedName, f.Name));
  const std::string want = normalizeSyncSchemaFieldType(expectedType);
  // An expected type that normalizes to empty means there is nothing to compare, so only the ID
  // and the name are enforced.
  if (!want.empty() && f.FdType != want)
    return base::Fail(base::Errorf("保留/改名字段 %s (fdId=%s) 类型不一致（期望 %s，实际 %s）", oldName, fdId, want,
                                   f.FdType));
  return {};
}

base::Result<void> verifySyncSchemaPreservedAndDropped(const syncSchemaPlan& plan, const syncSchemaFieldMap& byID,
                                                       const syncSchemaTypeMap& expected) {
  for (const syncSchemaUnmapped& u : plan.UnmappedOrig) {
    // An entry with a new name counts as a rename even when ConfirmDrop is set. It is skipped here
    // and checked by the last loop instead.
    if (!u.ConfirmDrop || !u.NewFdName.empty()) continue;
    if (auto it = byID.find(u.OrigFdID); it != byID.end())
      return base::Fail(base::Errorf("确认删除字段 %s (fdId=%s) 仍存在，当前名称为 %s", u.OrigName, u.OrigFdID,
                                     it->second.Name));
  }
  for (const syncSchemaMatched& m : plan.Matched)
    if (auto ok = verifyPreservedSyncSchemaField(byID, m.OrigFdID, m.OrigName, m.NewFdName, m.NewType); !ok)
      return ok;
  for (const syncSchemaUnmapped& u : plan.UnmappedOrig) {
    if (u.NewFdName.empty()) continue;
    auto type = expected.find(u.NewFdName);
    // A target name that is not in the expected set gives an empty type, which turns off the type
    // check for this field. The name comparison still applies.
    const std::string want = type == expected.end() ? "" : type->second;
    if (auto ok = verifyPreservedSyncSchemaField(byID, u.OrigFdID, u.OrigName, u.NewFdName, want); !ok) return ok;
  }
  return {};
}

base::Result<void> verifySyncSchemaPhysicalFieldSet(const syncSchemaFieldMap& byName,
                                                    const syncSchemaTypeMap& expected) {
  // The two differences together demand equal name sets. With a and b expected but b and c read
  // back, the call fails on the missing a before c is looked at.
  if (auto missing = syncSchemaFieldSetDifference(expected, byName); !missing.empty())
    return base::Fail(base::Errorf("最终物理字段集合缺少字段: %s", base::Join(missing, ", ")));
  if (auto extra = syncSchemaFieldSetDifference(byName, expected); !extra.empty())
    return base::Fail(base::Errorf("最终物理字段集合存在额外字段: %s", base::Join(extra, ", ")));
  // The lookup needs no end check, because the missing-field test above has already shown that
  // each expected name is present. This loop must stay after it.
  for (const auto& [name, type] : expected)
    if (const std::string& now = byName.find(name)->second.FdType; now != type)
      return base::Fail(base::Errorf("字段 %s 类型不一致（期望 %s，实际 %s）", name, type, now));
  return {};
}

// Returns the added names in plan order once each is found with a matching type; the report uses
// them for its preview command.
base::Result<std::vector<std::string>> verifySyncSchemaAddedFields(const std::vector<syncSchemaAdded>& added,
                                                                   const syncSchemaFieldMap& byName) {
  std::vector<std::string> names;
  for (const syncSchemaAdded& a : added) {
    auto it = byName.find(a.Name);
    if (it == byName.end()) return base::Fail(base::Errorf("预期新增字段 %s 未出现", a.Name));
    const std::string want = normalizeSyncSchemaFieldType(a.FdType);
    if (!want.empty() && it->second.FdType != want)
      return base::Fail(base::Errorf("新增字段 %s 类型不一致（期望 %s，实际 %s）", a.Name, want, it->second.FdType));
    names.push_back(a.Name);
  }
  return names;
}

base::Result<syncSchemaApplyVerification> verifySyncSchemaApplyResult(clifetch::APIClient& client,
                                                                      const syncSchemaPlan& plan) {
  auto snap = readSyncSchemaApplySnapshot(client, plan.DsID);
  if (!snap) return base::Fail(snap.error());
  auto expected = expectedSyncSchemaFields(plan.NewFields);
  if (!expected) return base::Fail(expected.error());
  // The ID-based check runs before the set comparison, so a lost or misnamed field is reported
  // with its original name and ID rather than just as a missing name.
  if (auto ok = verifySyncSchemaPreservedAndDropped(plan, snap->byID, *expected); !ok) return base::Fail(ok.error());
  if (auto ok = verifySyncSchemaPhysicalFieldSet(snap->byName, *expected); !ok) return base::Fail(ok.error());
  auto added = verifySyncSchemaAddedFields(plan.AddedNew, snap->byName);
  if (!added) return base::Fail(added.error());

  // These counts come from the plan, not from the dataset read back. They may be reported as
  // results only because the checks above have passed.
  const syncSchemaPlanCounts counts = countSyncSchemaPlan(plan);
  return syncSchemaApplyVerification{snap->status,         counts.matched, counts.remapped,
                                     counts.confirmedDrops, counts.added,   std::move(*added)};
}

void printSyncSchemaApplyResult(std::ostream& out, const syncSchemaPlan& plan, const syncSchemaApplyVerification& v) {
  std::string s = base::Format("✓ 数据集 %s schema 同步并通过严格后置验收\n", plan.DsID);
  s += base::Format("  matched: %d\n", v.Matched);
  s += base::Format("  remapped: %d\n", v.Remapped);
  s += base::Format("  confirmedDrops: %d\n", v.ConfirmedDrops);
  s += base::Format("  added: %d\n", v.Added);
  s += base::Format("  status: %s\n", v.Status);
  s += base::Format("  可执行: vexods dataset fields %s 查看最终字段定义\n", plan.DsID);
  // The preview hint needs at least one column name, so it is omitted when the plan added no
  // fields.
  if (!v.AddedNames.empty())
    s += base::Format("  真实下游查询: vexocli ds preview %s --columns %q --limit 20\n", plan.DsID,
                      base::Join(v.AddedNames, ","));
  out << s;
}

}  // namespace commands
