// Commands that change a dataset's fields: `dataset alias`, the
// `dataset calc-field` group (add, update, delete: calc_field.cpp; batch-add:
// batch_add.cpp; apply: apply.cpp) and `dataset update-fields`
// (update_fields.cpp). The dataset registration step attaches alias and the
// calc-field group with add, batch-add, update and delete; apply, batch-add's
// flags and update-fields have registration steps of their own.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "clifetch/client.h"
#include "commands/env.h"
#include "commands/fields/batch_file.h"
#include "commands/fields/lookup.h"

namespace commands {

struct Program;

// ---- dataset alias (alias.cpp) ---------------------------------------------

struct datasetAliasFlags {
  std::string fdId;   // --fd-id
  std::string alias;  // --alias
};

// The record with its two flags bound.
std::unique_ptr<cli::Command> newDatasetAliasCmd(Program& p);
base::Result<void> runDatasetAlias(Env& env, std::string_view dsId, const datasetAliasFlags& flags);

// ---- dataset calc-field add, update, delete (calc_field.cpp) ---------------

struct calcFieldAddFlags {
  std::string name;             // --name
  std::string formula;          // --formula
  std::string type = "DOUBLE";  // --type
  std::string calcType;         // --calc-type
};

struct calcFieldUpdateFlags {
  std::string fdId;      // --fd-id
  std::string name;      // --name
  std::string formula;   // --formula
  std::string type;      // --type
  std::string calcType;  // --calc-type
};

struct calcFieldDeleteFlags {
  std::string fdId;  // --fd-id; --yes is read by name
};

// The group record `calcFieldCmd` with add, batch-add, update and delete
// attached in this order, the flags of add, update and delete bound.
std::unique_ptr<cli::Command> newCalcFieldCmd(Program& p);

base::Result<void> runCalcFieldAdd(Env& env, std::string_view dsId, const calcFieldAddFlags& flags);
base::Result<void> runCalcFieldUpdate(Env& env, std::string_view dsId, const calcFieldUpdateFlags& flags);
base::Result<void> runCalcFieldDelete(Env& env, std::string_view dsId, const calcFieldDeleteFlags& flags, bool yes);

// The ID of the field just created, from the add response's payload: the
// field of that name with a formula in "columns" or "virtualColumns", else
// the payload's own "fdId" or "id"; possibly empty.
std::string findCreatedFieldID(const base::json::Value& payload, std::string_view name);

// The create body of a declared field: "name", "fdType", "formula", and
// "alias", "annotation" (and "calculationType" when `withCalcType`) when
// non-empty.
base::json::Object calcFieldCreateBody(const batchCalcField& entry, bool withCalcType);

// "必须通过 --fd-id 指定有效的字段 ID: %w" around the ID check's message.
base::Result<void> checkFdIdFlag(std::string_view fdId);

// ---- dataset calc-field batch-add (batch_add.cpp) --------------------------

// The --file of batch-add and apply, read and checked whole: fails with
// "必须通过 --file 指定计算字段 JSON 文件", "读取 --file 失败: %w" or the
// reader's error.
base::Result<std::vector<batchCalcField>> readBatchCalcFieldFile(const std::string& path);

// The record, without flags: its handler reads them by name from its own
// flag set, which registerCalcFieldBatchAdd fills.
std::unique_ptr<cli::Command> newCalcFieldBatchAddCmd(Program& p);
// Registration step of batch-add: its four flags.
void registerCalcFieldBatchAdd(Program& p);

struct calcFieldBatchAddOptions {
  std::string file;
  bool dryRun = false;
  bool skipExisting = false;
  bool failFast = false;
};
base::Result<void> runCalcFieldBatchAdd(Env& env, std::string_view dsId, const calcFieldBatchAddOptions& opts);

// ---- dataset calc-field apply (apply.cpp) ----------------------------------

struct calcFieldApplyFlags {
  std::string file;             // --file
  bool updateExisting = false;  // --update-existing
  bool dryRun = false;          // --dry-run
  bool failFast = false;        // --fail-fast
};

// Registration step of apply: the record under `calc-field`, its flags bound.
void registerCalcFieldApply(Program& p);
base::Result<void> runCalcFieldApply(Env& env, std::string_view dsId, const calcFieldApplyFlags& flags);

// One field of the live dataset, as apply compares it.
struct calcFieldLive {
  std::string FdID;  // emptied when the display name is ambiguous
  std::string Name;
  std::string Alias;
  std::string Formula;
  std::string FdType;
  std::string CalcType;  // kept, never compared or sent
  std::string DisplayName;
  std::string Kind;  // its source class (kPhysicalField, ...)
  bool Ambiguous = false;  // another field has the same display name
  base::json::Value Raw;
};

// Display name to live field, every field of the dataset included.
using calcFieldLiveIndex = std::map<std::string, calcFieldLive, std::less<>>;

// GET /api/data-source/<dsId>, read as the live index. Fails with
// "回读数据集 %s 失败: %w", "解析数据集 %s 响应失败: %w", or when the
// detail lists no fields at all.
base::Result<calcFieldLiveIndex> fetchLiveCalcFields(clifetch::APIClient& client, std::string_view dsId);

// The attributes in which the entry differs from the live field, in the
// order "formula", "fdType", "alias", "annotation", "name".
std::vector<std::string> calcFieldNeedsUpdate(const calcFieldLive& live, const batchCalcField& entry);

// ---- dataset update-fields (update_fields.cpp) -----------------------------

struct updateFieldsFlags {
  std::vector<std::string> alias;       // --alias <fdId>=<alias>, repeatable
  std::vector<std::string> annotation;  // --annotation <fdId>=<text>, repeatable
  std::string file;                     // --file
  bool dryRun = false;                  // --dry-run
};

// Registration step of update-fields: the record under `dataset`.
void registerUpdateFields(Program& p);
base::Result<void> runUpdateFields(Env& env, std::string_view dsId, const updateFieldsFlags& flags);

// The elements of a field-metadata file: a JSON array (null: none) of
// objects (a null element: an empty object).
base::Result<std::vector<base::json::Value>> parseFieldMetadataFile(std::string_view data);

// The update columns from the file's elements and the flag values; the
// annotation limit is checked here.
base::Result<std::vector<base::json::Object>> buildFieldUpdateColumns(
    const std::vector<base::json::Value>& fileElements, const std::vector<std::string>& aliasValues,
    const std::vector<std::string>& annotationValues);
// Reserved characters and repeats among the non-empty aliases.
base::Result<void> validateAliasValues(const std::vector<base::json::Object>& columns);
base::Result<void> verifyFieldIDsExist(std::string_view dsId, const std::vector<datasetFieldMeta>& fields,
                                       const std::vector<base::json::Object>& columns);
// Display names as they will be after the update: two fields may not share one.
base::Result<void> validateAliasConflicts(const std::vector<datasetFieldMeta>& fields,
                                          const std::vector<base::json::Object>& columns);

// An annotation's length in UTF-16 code units.
std::size_t utf16Length(std::string_view s);

}  // namespace commands
