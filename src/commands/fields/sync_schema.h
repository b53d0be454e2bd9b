// `dataset sync-schema`: bringing a dataset's fields in line with the latest
// structure of its source (a database table or query, or the fill-in form of
// a form-backed dataset) in two steps with a file between them.
//
//   plan   reads the dataset and its source, lets the server match the old
//          fields to the new columns and writes the plan file
//          (sync_schema_plan.cpp); the user completes the unmatched fields.
//   apply  checks the plan, proves it still fresh against the dataset and
//          the source (sync_schema_freshness.cpp), submits the change, waits
//          and reads the dataset back to verify it strictly
//          (sync_schema_apply.cpp, sync_schema_verify.cpp).
//
// The reads both commands stand on are in sync_schema_context.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "clifetch/client.h"
#include "commands/env.h"

namespace commands {

struct Program;

// ---- context and source columns (sync_schema_context.cpp) ------------------

// One physical field as schema sync compares it; the type in normal form.
struct syncSchemaPhysicalField {
  std::string FdID;
  std::string Name;
  std::string FdType;
  bool operator==(const syncSchemaPhysicalField&) const = default;
};

// Physical fields by field ID, or by name.
using syncSchemaFieldMap = std::map<std::string, syncSchemaPhysicalField, std::less<>>;
// Field name to its type in normal form.
using syncSchemaTypeMap = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view kVexoFormDisplayType = "VEXO_FORM";
inline constexpr std::string_view kDirectConnectSourceType = "DIRECT_CONNECT_DATABASE";

// What one load of a dataset gives.
struct syncSchemaContext {
  std::string acID;         // "acId"
  std::string displayType;  // "displayType"
  std::string sourceType;   // "config"."sourceType"
  std::string dsName;       // "name"
  std::optional<base::json::Object> tableQuery;     // "config"."tableQuery"
  std::optional<base::json::Object> vexoFormQuery;  // form-backed datasets only
  std::vector<std::string> primaryKeyColumns;       // "config"."primaryKeyColumns"
  syncSchemaFieldMap physicalFields;                // by field ID
};

// The source types of datasets that are not form-backed and may be
// synchronised: "VEXO_INDEX" and "DIRECT_CONNECT_DATABASE". A package table
// built at start-up by buildSyncSchemaTables.
const std::set<std::string, std::less<>>& syncSchemaSourceTypes();
void buildSyncSchemaTables(Program& p);

// Trimmed and upper-cased (Unicode rules for both): " string" is "STRING".
std::string normalizeSyncSchemaFieldType(std::string_view type);

// GET /api/data-source/<dsId>, checked with the operability guard and read
// as a context; refuses datasets that can't be synchronised.
base::Result<syncSchemaContext> loadSyncSchemaContext(clifetch::APIClient& client, std::string_view dsId);

// The source's latest columns: the form preview for a form-backed context,
// else the account preview of the context's query.
base::Result<base::json::Array> fetchCurrentSyncSchemaColumns(Env& env, clifetch::APIClient& client,
                                                              const syncSchemaContext& ctx);
// The account preview task (60 seconds) and, for a large result, its file.
base::Result<base::json::Array> fetchSyncSchemaPreviewColumns(Env& env, clifetch::APIClient& client,
                                                              std::string_view acId,
                                                              const base::json::Object& body);

// The server's matching of the dataset's fields to the columns.
struct syncSchemaComparison {
  base::json::Array fieldsMapping;          // as it came
  std::vector<base::json::Object> newFields;  // the object elements of "newFields"
};
base::Result<syncSchemaComparison> compareFieldsWithServer(clifetch::APIClient& client, std::string_view dsId,
                                                           const base::json::Array& columns);

// ---- the plan file and the plan command (sync_schema_plan.cpp) -------------

struct syncSchemaMatched {
  std::string OrigFdID;
  std::string OrigName;
  std::string NewFdName;
  std::string OrigType;
  std::string NewType;
  bool TypeChanged = false;
  bool IsPrimaryKey = false;
  bool operator==(const syncSchemaMatched&) const = default;
};

// An old field without a match: the user fills NewFdName or sets ConfirmDrop.
struct syncSchemaUnmapped {
  std::string OrigFdID;
  std::string OrigName;
  std::string OrigType;
  bool IsPrimaryKey = false;
  std::string NewFdName;
  bool ConfirmDrop = false;
  bool operator==(const syncSchemaUnmapped&) const = default;
};

struct syncSchemaAdded {
  std::string Name;
  std::string FdType;
  bool operator==(const syncSchemaAdded&) const = default;
};

// The plan, in memory and in its file (members in this order).
struct syncSchemaPlan {
  std::string DsID;
  std::string DsName;
  std::string GeneratedAt;  // RFC 3339, local time
  std::string AcID;
  std::string DisplayType;
  std::string SourceType;
  std::optional<base::json::Object> TableQuery;
  std::optional<base::json::Object> VexoFormQuery;
  std::vector<std::string> PrimaryKeyColumns;
  std::vector<base::json::Object> NewFields;  // the server's, exactly as received
  std::vector<syncSchemaMatched> Matched;
  std::vector<syncSchemaUnmapped> UnmappedOrig;
  std::vector<syncSchemaAdded> AddedNew;
  bool operator==(const syncSchemaPlan&) const = default;
};

struct syncSchemaPlanFlags {
  std::string sql;  // --sql
  std::string out;  // --out
};

// Registration step of sync-schema: the group with plan and apply under
// `dataset`, their flags bound.
void registerSyncSchema(Program& p);

base::Result<void> runSyncSchemaPlan(Env& env, std::string_view dsId, const syncSchemaPlanFlags& flags);

// The plan from the server's matching; `now` gives "generatedAt".
syncSchemaPlan buildSyncSchemaPlan(std::string_view dsId, const syncSchemaContext& ctx,
                                   const base::json::Array& fieldsMapping,
                                   const std::vector<base::json::Object>& newFields, base::Clock::TimePoint now);

// The file text: members in declared order, two-space indentation, "<" ">"
// "&" escaped, a final line break. Fails only on a value JSON can't hold.
base::Result<std::string> encodeSyncSchemaPlan(const syncSchemaPlan& plan);
// Reads a plan file back. Unknown members are ignored, absent members and
// null lists read as empty; a member of the wrong type fails, every such
// member named.
base::Result<syncSchemaPlan> decodeSyncSchemaPlan(std::string_view text);

void printSyncSchemaPlanSummary(std::ostream& out, const syncSchemaPlan& plan, std::string_view path);

// ---- freshness (sync_schema_freshness.cpp) ---------------------------------

// Loads the dataset afresh, previews the source with the plan's query and
// proves that neither changed since planning; loads the dataset once more
// at the end. Sends no write.
base::Result<void> verifySyncSchemaPlanFreshness(Env& env, clifetch::APIClient& client, const syncSchemaPlan& plan);
// The dataset's account, source and display types, query, form link,
// primary-key columns and physical fields against the plan.
base::Result<void> verifySyncSchemaTargetContextFreshness(const syncSchemaContext& ctx, const syncSchemaPlan& plan);
base::Result<void> verifySyncSchemaTargetFieldsFreshness(const syncSchemaFieldMap& current,
                                                         const syncSchemaPlan& plan);
base::Result<void> verifySyncSchemaSourceFieldsFreshness(const base::json::Array& columns,
                                                         const std::vector<base::json::Object>& newFields);

// Name to normal type of each definition; fails on an incomplete or a
// repeated name.
base::Result<syncSchemaTypeMap> expectedSyncSchemaFields(const std::vector<base::json::Object>& newFields);

// The keys of `a` that `b` lacks, in ascending byte order (the maps' own).
template <class A, class B>
std::vector<std::string> syncSchemaFieldSetDifference(const A& a, const B& b) {
  std::vector<std::string> out;
  for (const auto& entry : a)
    if (!b.contains(entry.first)) out.push_back(entry.first);
  return out;
}

// ---- apply (sync_schema_apply.cpp) -----------------------------------------

inline constexpr std::string_view kSyncModeSchemaOnly = "schema-only";
inline constexpr std::string_view kSyncModeReset = "reset";

struct syncSchemaApplyFlags {
  std::string plan;             // --plan
  std::string mode;             // --mode
  bool dryRun = false;          // --dry-run
  bool force = false;           // --force
  double minMatchRatio = 0.5;   // --min-match-ratio
  std::int64_t timeout = 300;   // --timeout, seconds
};

// The apply record with its flags bound (attached by registerSyncSchema).
std::unique_ptr<cli::Command> newSyncSchemaApplyCmd(Program& p);
base::Result<void> runSyncSchemaApply(Env& env, std::string_view dsId, const syncSchemaApplyFlags& flags);

// Every problem of the records at once, then the direct-connect ban and the
// match-ratio gate.
base::Result<void> validateSyncSchemaPlan(const syncSchemaPlan& plan, std::string_view mode, bool force,
                                          double minMatchRatio);
base::Result<base::json::Object> buildSyncSchemaChangeBody(const syncSchemaPlan& plan, std::string_view mode);

// The waits after the submission, then the verification and its report.
base::Result<void> finishSyncSchemaApply(Env& env, clifetch::APIClient& client, const syncSchemaPlan& plan,
                                         std::string_view mode, std::string_view taskId,
                                         std::int64_t timeoutSeconds);
base::Result<void> completeSyncSchemaApply(Env& env, clifetch::APIClient& client, const syncSchemaPlan& plan);
// "schema 变更已提交，但<reason>；..." around the error.
base::Error postSubmissionSyncSchemaError(std::string_view dsId, std::string_view reason, const base::Error& err);

// What the plan does, counted.
struct syncSchemaPlanCounts {
  int matched = 0;
  int remapped = 0;        // unmatched records with a new column
  int confirmedDrops = 0;  // unmatched records dropped
  int added = 0;           // "addedNew" records
};
syncSchemaPlanCounts countSyncSchemaPlan(const syncSchemaPlan& plan);

// ---- verification after the apply (sync_schema_verify.cpp) -----------------

struct syncSchemaApplyVerification {
  std::string Status;
  int Matched = 0;
  int Remapped = 0;
  int ConfirmedDrops = 0;
  int Added = 0;
  std::vector<std::string> AddedNames;
};

struct syncSchemaSnapshot {
  std::string status;             // trimmed, upper-cased
  syncSchemaFieldMap byID;
  syncSchemaFieldMap byName;
};

base::Result<syncSchemaApplyVerification> verifySyncSchemaApplyResult(clifetch::APIClient& client,
                                                                      const syncSchemaPlan& plan);
// One read of the dataset, stricter than the context load: every element of
// "columns" must be a complete field, IDs and names unique.
base::Result<syncSchemaSnapshot> readSyncSchemaApplySnapshot(clifetch::APIClient& client, std::string_view dsId);
// Parses a dataset detail's payload as readSyncSchemaApplySnapshot does.
base::Result<syncSchemaSnapshot> parseSyncSchemaSnapshot(const base::json::Value& detail);
base::Result<void> verifySyncSchemaPreservedAndDropped(const syncSchemaPlan& plan, const syncSchemaFieldMap& byID,
                                                       const syncSchemaTypeMap& expected);
base::Result<void> verifyPreservedSyncSchemaField(const syncSchemaFieldMap& byID, std::string_view fdId,
                                                  std::string_view oldName, std::string_view expectedName,
                                                  std::string_view expectedType);
base::Result<void> verifySyncSchemaPhysicalFieldSet(const syncSchemaFieldMap& byName,
                                                    const syncSchemaTypeMap& expected);
base::Result<std::vector<std::string>> verifySyncSchemaAddedFields(const std::vector<syncSchemaAdded>& added,
                                                                   const syncSchemaFieldMap& byName);
void printSyncSchemaApplyResult(std::ostream& out, const syncSchemaPlan& plan,
                                const syncSchemaApplyVerification& v);

}  // namespace commands
