// Field helpers shared by the commands that change a dataset's fields
// (alias, calc-field, update-fields and the schema commands): the lookup of
// one field by its ID, the list of a dataset's field IDs and names, the
// members of a field object that the server manages itself, and the
// editable copy of a live field that update bodies start from.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "clifetch/client.h"
#include "commands/dataset/dataset.h"

namespace commands {

struct Program;

using fieldKeySet = std::set<std::string, std::less<>>;

// Members never copied from a live field object into an update body:
// "fdId", "dsId", "seqNo", "isAggregated", "isVirtual", "calculationType".
// A package table built at start-up by buildFieldPackageTables.
const fieldKeySet& serverManagedColumnKeys();
// The start-up step of the field tables. The formula reference pattern
// (formulaRefPattern, batch_file.h) is compiled on its first use instead, so
// a run that never reads a formula does not pay for it.
void buildFieldPackageTables(Program& p);

// Characters a field name may not hold (a formula could not reference it by
// [name], and the server could not delete it), and those an alias may not.
inline constexpr std::string_view kReservedFieldNameChars = "[]`{}";
inline constexpr std::string_view kReservedAliasChars = "[]`(){}";
// The characters of a reserved set separated by single blanks, for messages.
std::string spacedChars(std::string_view set);
bool holdsAnyOf(std::string_view s, std::string_view set);

// One field of the dataset detail, found by its ID.
struct datasetColumn {
  base::json::Value field;          // the field object as the server gave it
  bool fromVirtualColumns = false;  // found under "virtualColumns"
};

// GET /api/data-source/<dsId>, then the first object of "columns", then of
// "virtualColumns", whose "fdId" is exactly `fdId`. A response that does not
// decode finds nothing. Fails with "获取数据集详情失败: %w" or
// "fdId %s 在数据集 %s 中不存在\n可执行 vexods dataset fields %s 查询正确的 fdId".
base::Result<datasetColumn> fetchDatasetColumn(refreshAPIClient& client, std::string_view dsId,
                                               std::string_view fdId);

// The field's source class (kPhysicalField, kCalculatedField, kGroupingField).
std::string datasetColumnKind(const datasetColumn& column);

// Every member of a live field object except the server-managed ones and
// those whose value is null.
base::json::Object editableFieldCopy(const base::json::Value& liveField);

// One field of the live dataset, as the pre-write checks need it.
struct datasetFieldMeta {
  std::string fdID;
  std::string name;   // empty when the server gives none
  std::string alias;  // empty when the server gives none
};

// GET /api/data-source/<dsId>: every object of "columns" then
// "virtualColumns" with a non-empty text "fdId", in order. Fails with
// "获取数据集字段列表失败（用于写前校验）: %w" or "解析数据集详情失败: %w".
base::Result<std::vector<datasetFieldMeta>> fetchDatasetFieldMeta(clifetch::APIClient& client,
                                                                  std::string_view dsId);

// The JSON type word of a value in decoding messages ("number", "array", ...).
std::string_view jsonKindName(base::json::Type t);

// The whole regular file at `path`; fails with "open <path>: no such file
// or directory" or the reader's error.
base::Result<std::string> readLocalFile(const std::string& path);
// The whole file named by a --file flag; fails with "读取 --file 失败: %w".
base::Result<std::string> readFileFlag(const std::string& path);

// GET /api/data-source/<dsId> and the detail's payload ("response" when it
// is an object). A failed request fails with `readFailure`, an undecodable
// answer with `decodeFailure`, each a message format around "%w".
base::Result<base::json::Value> fetchDatasetPayload(clifetch::APIClient& client, std::string_view dsId,
                                                    std::string_view readFailure, std::string_view decodeFailure);

// The request path of one dataset: "/api/data-source/" + dsId + suffix.
std::string datasetPath(std::string_view dsId, std::string_view suffix = "");
// The path of one field under `prefix`: prefix + dsId + "/column/" + fdId.
std::string datasetColumnPath(std::string_view prefix, std::string_view dsId, std::string_view fdId);

}  // namespace commands
