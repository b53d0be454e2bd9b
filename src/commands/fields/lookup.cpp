/*
 * Fetches a dataset's detail over the API and picks field data out of it for the commands that
 * change fields, with small helpers for paths, messages and local files. The fetch functions share
 * one route: datasetPath builds the request path, the client sends a GET, unwrapJSON decodes the
 * answer and payloadOf yields the detail. Where fields are wanted, "columns" is walked before
 * "virtualColumns". editableFieldCopy filters by a process-wide key table, which
 * buildFieldPackageTables must fill before the first copy is made.
 */
#include "commands/fields/lookup.h"

#include "base/fmt.h"
#include "base/readfile.h"

namespace commands {
namespace {

using base::json::Value;

// The function-local static is built on first use, so the table exists whatever the order of
// start-up. Until buildFieldPackageTables assigns it, it is empty and editableFieldCopy would drop
// null members only.
fieldKeySet& serverManagedColumnKeyTable() {
  static fieldKeySet keys;
  return keys;
}

}  // namespace

const fieldKeySet& serverManagedColumnKeys() { return serverManagedColumnKeyTable(); }

void buildFieldPackageTables(Program&) {
  serverManagedColumnKeyTable() = {"fdId", "dsId", "seqNo", "isAggregated", "isVirtual", "calculationType"};
}

// The blank is added before a character, not after it, so none trails: "[]" becomes "[ ]".
std::string spacedChars(std::string_view set) {
  std::string out;
  for (char c : set) {
    if (!out.empty()) out += ' ';
    out += c;
  }
  return out;
}

bool holdsAnyOf(std::string_view s, std::string_view set) { return s.find_first_of(set) != std::string_view::npos; }

std::string_view jsonKindName(base::json::Type t) {
  switch (t) {
    case base::json::Type::kNull: return "null";
    case base::json::Type::kBool: return "bool";
    case base::json::Type::kNumber: return "number";
    case base::json::Type::kString: return "string";
    case base::json::Type::kArray: return "array";
    case base::json::Type::kObject: return "object";
  }
  return "value";
}

base::Result<std::string> readLocalFile(const std::string& path) {
  std::string data;
  base::Error err;
  // A missing file gets a message built here; for kFailed the `err` handed to ReadRegularFile is
  // passed on as it stands.
  switch (base::ReadRegularFile(path, data, err)) {
    case base::ReadStatus::kOK:
      return data;
    case base::ReadStatus::kMissing:
      err = base::Errorf("open %s: no such file or directory", path);
      break;
    case base::ReadStatus::kFailed:
      break;
  }
  return base::Fail(err);
}

base::Result<std::string> readFileFlag(const std::string& path) {
  auto data = readLocalFile(path);
  if (!data) return base::Fail(base::Errorf("读取 --file 失败: %w", data.error()));
  return data;
}

std::string datasetPath(std::string_view dsId, std::string_view suffix) {
  std::string path = "/api/data-source/";
  path += dsId;
  path += suffix;
  return path;
}

base::Result<Value> fetchDatasetPayload(clifetch::APIClient& client, std::string_view dsId,
                                        std::string_view readFailure, std::string_view decodeFailure) {
  auto text = client.Do("GET", datasetPath(dsId), "");
  if (!text) return base::Fail(base::Errorf(readFailure, text.error()));
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return base::Fail(base::Errorf(decodeFailure, decoded.error()));
  return base::json::payloadOf(*decoded);
}

std::string datasetColumnPath(std::string_view prefix, std::string_view dsId, std::string_view fdId) {
  std::string path(prefix);
  path += dsId;
  path += "/column/";
  path += fdId;
  return path;
}

base::Result<datasetColumn> fetchDatasetColumn(refreshAPIClient& client, std::string_view dsId,
                                               std::string_view fdId) {
  auto text = client.Do("GET", datasetPath(dsId), "");
  if (!text) return base::Fail(base::Errorf("获取数据集详情失败: %w", text.error()));
  // An undecodable answer leaves a null payload, so the caller gets the same not-found error as
  // for an unknown ID.
  auto decoded = base::json::unwrapJSON(*text);
  const Value payload = decoded ? base::json::payloadOf(*decoded) : Value();
  for (const char* member : {"columns", "virtualColumns"}) {
    const base::json::Array* list = base::json::GetArray(payload.AsObject(), member);
    if (!list) continue;
    for (const Value& field : *list) {
      const Value* id = field.Find("fdId");
      // Only a text "fdId" can match, and only in full. If both lists held the ID, the "columns"
      // entry would win, because that list is searched first.
      if (field.IsObject() && id && id->IsString() && id->AsString() == fdId)
        return datasetColumn{field, std::string_view(member) == "virtualColumns"};
    }
  }
  return base::Fail(base::Errorf("fdId %s 在数据集 %s 中不存在\n可执行 vexods dataset fields %s 查询正确的 fdId", fdId,
                                 dsId, dsId));
}

std::string datasetColumnKind(const datasetColumn& column) {
  return fieldSourceClass(column.field, column.fromVirtualColumns);
}

base::json::Object editableFieldCopy(const Value& liveField) {
  base::json::Object copy;
  // {"fdId": "f1", "name": "x", "alias": null} is copied as {"name": "x"}: fdId is in the key
  // table and alias is null.
  for (const auto& [key, value] : liveField.AsObject())
    if (!value.IsNull() && !serverManagedColumnKeys().contains(key)) copy.emplace(key, value);
  return copy;
}

base::Result<std::vector<datasetFieldMeta>> fetchDatasetFieldMeta(clifetch::APIClient& client,
                                                                  std::string_view dsId) {
  auto text = client.Do("GET", datasetPath(dsId), "");
  if (!text) return base::Fail(base::Errorf("获取数据集字段列表失败（用于写前校验）: %w", text.error()));
  auto decoded = base::json::unwrapJSON(*text);
  // Unlike fetchDatasetColumn, this reports an undecodable answer as such: an empty list would
  // make the pre-write checks run against a dataset that seems to have no fields.
  if (!decoded) return base::Fail(base::Errorf("解析数据集详情失败: %w", decoded.error()));
  const base::json::Object& payload = base::json::payloadOf(*decoded).AsObject();
  std::vector<datasetFieldMeta> fields;
  for (const char* member : {"columns", "virtualColumns"}) {
    const base::json::Array* list = base::json::GetArray(payload, member);
    if (!list) continue;
    for (const Value& field : *list) {
      const base::json::Object& o = field.AsObject();
      std::string id = base::json::GetString(o, "fdId");
      if (!field.IsObject() || id.empty()) continue;
      fields.push_back({std::move(id), base::json::GetString(o, "name"), base::json::GetString(o, "alias")});
    }
  }
  return fields;
}

}  // namespace commands
