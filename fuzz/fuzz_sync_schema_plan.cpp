// The schema-sync plan file over random bytes: the reader, its checks and
// the change body, and the strict read-back of the dataset after an apply.
// A plan that reads is written back to a file that reads as the same plan,
// the same text again. A plan that passes the checks and builds a body sends
// one association per old field, never two on one new column nor one on a
// column the plan does not define, drops no primary-key field, and maps
// every key column. A plan's own new fields always pass the source check
// exactly when they form a valid field set.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/json.h"
#include "commands/fields/sync_schema.h"
#include "fuzz_common.h"

namespace {

using namespace commands;
using base::json::Object;
using base::json::Value;

void CheckRoundTrip(const syncSchemaPlan& plan) {
  auto text = encodeSyncSchemaPlan(plan);
  fuzz::Check(text.has_value(), "a plan that reads can be written");
  auto back = decodeSyncSchemaPlan(*text);
  fuzz::Check(back.has_value(), "a written plan reads", *text);
  auto again = encodeSyncSchemaPlan(*back);
  fuzz::Check(again.has_value() && *again == *text, "writing is stable", *text);
  fuzz::Check(back->DsID == plan.DsID && back->Matched == plan.Matched && back->UnmappedOrig == plan.UnmappedOrig &&
                  back->AddedNew == plan.AddedNew && back->NewFields == plan.NewFields &&
                  back->PrimaryKeyColumns == plan.PrimaryKeyColumns,
              "the records survive the file", *text);
}

void CheckBody(const syncSchemaPlan& plan, std::string_view mode) {
  if (!validateSyncSchemaPlan(plan, mode, false, 0.5)) return;
  fuzz::Check(!(mode == kSyncModeSchemaOnly && plan.SourceType == kDirectConnectSourceType),
              "a direct-connect plan never passes in schema-only");
  for (const syncSchemaUnmapped& u : plan.UnmappedOrig) {
    fuzz::Check(!u.NewFdName.empty() || u.ConfirmDrop, "every unmatched field is resolved", u.OrigName);
    fuzz::Check(!u.NewFdName.empty() || !u.IsPrimaryKey, "no primary-key field is dropped", u.OrigName);
  }
  auto body = buildSyncSchemaChangeBody(plan, mode);
  if (!body) return;
  std::set<std::string> defined;
  for (const Object& f : plan.NewFields) defined.insert(base::json::GetString(f, "name"));
  const base::json::Array& assoc = (*body)["assoc"].AsArray();
  fuzz::Check(assoc.size() == plan.Matched.size() + plan.UnmappedOrig.size(), "one association per old field");
  std::set<std::string> taken;
  for (const Value& a : assoc) {
    const Value* newName = a.Find("newFdName");
    if (!newName) continue;
    fuzz::Check(defined.contains(newName->AsString()), "associations name defined columns", newName->AsString());
    fuzz::Check(taken.insert(newName->AsString()).second, "a new column is taken once", newName->AsString());
  }
  fuzz::Check((*body)["onlySynchronizeSchema"].AsBool() == (mode == kSyncModeSchemaOnly), "the mode is sent");
  fuzz::Check((*body)["keyColumns"].AsArray().size() == plan.PrimaryKeyColumns.size(), "every key column is mapped");
}

void CheckFreshness(const syncSchemaPlan& plan) {
  base::json::Array columns(plan.NewFields.begin(), plan.NewFields.end());
  const bool sourceFresh = verifySyncSchemaSourceFieldsFreshness(columns, plan.NewFields).has_value();
  fuzz::Check(sourceFresh == expectedSyncSchemaFields(plan.NewFields).has_value(),
              "the plan's own columns are fresh exactly when they form a field set");
  syncSchemaFieldMap empty;
  (void)verifySyncSchemaTargetFieldsFreshness(empty, plan);
}

void CheckSnapshot(std::string_view data) {
  auto decoded = base::json::Parse(data);
  if (!decoded) return;
  auto snap = parseSyncSchemaSnapshot(*decoded);
  if (!snap) return;
  fuzz::Check(snap->status == "FINISHED" || snap->status == "SUCCESS", "only an end state reads");
  fuzz::Check(snap->byID.size() == snap->byName.size(), "IDs and names are unique together");
  for (const auto& [id, f] : snap->byID) {
    fuzz::Check(!f.FdID.empty() && !f.Name.empty() && !f.FdType.empty(), "every field is complete", id);
    fuzz::Check(normalizeSyncSchemaFieldType(f.FdType) == f.FdType, "types are in normal form", f.FdType);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckSnapshot(input);
  auto plan = decodeSyncSchemaPlan(input);
  if (!plan) return 0;
  CheckRoundTrip(*plan);
  CheckBody(*plan, kSyncModeSchemaOnly);
  CheckBody(*plan, kSyncModeReset);
  CheckFreshness(*plan);
  (void)countSyncSchemaPlan(*plan);
  return 0;
}
