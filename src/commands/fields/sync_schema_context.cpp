// The reads that schema sync stands on: the dataset's sync context, the
// source's latest columns and the server's matching of fields to columns.
// None of them changes anything on the server.
#include "base/fmt.h"
#include "base/strings.h"
#include "commands/dataset/create.h"
#include "commands/dataset/form_preview.h"
#include "commands/dataset/guard.h"
#include "commands/fields/lookup.h"
#include "commands/fields/primary_key.h"
#include "commands/fields/sync_schema.h"
#include "commands/validators.h"
#include "taskutil/wait.h"

namespace commands {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

// Reads what a schema sync needs to know and refuses datasets it cannot handle.
// loadSyncSchemaContext turns the dataset detail into a syncSchemaContext;
// fetchCurrentSyncSchemaColumns uses that context to choose between the form preview and the
// account preview; the columns it returns go to compareFieldsWithServer, which has the server pair
// old fields with new ones. The account preview is a task that is submitted, polled and then read.
// buildSyncSchemaTables has to run before a dataset other than a form is loaded, because the table
// of source types starts out empty.
constexpr int kPreviewTimeoutSeconds = 60;

// The set is built on the first call, so it does not depend on the order in which static objects
// are initialized. This reference is writable for buildSyncSchemaTables; other code gets the const
// view from syncSchemaSourceTypes.
std::set<std::string, std::less<>>& sourceTypeTable() {
  static std::set<std::string, std::less<>> types;
  return types;
}

// The physical fields of a detail's "columns": objects without a formula
// and with a field ID; a later field of the same ID replaces the earlier.
syncSchemaFieldMap physicalFieldsOf(const Object& detail) {
  syncSchemaFieldMap fields;
  const Array* columns = base::json::GetArray(detail, "columns");
  if (!columns) return fields;
  for (const Value& column : *columns) {
    if (!column.IsObject()) continue;
    const Object& o = column.AsObject();
    // A column with a formula is left out, so it neither has to appear in a plan nor counts
    // towards the field total that the freshness check compares.
    if (!base::json::GetString(o, "formula").empty()) continue;
    std::string fdId = base::json::GetString(o, "fdId");
    if (fdId.empty()) continue;
    // fdId is copied into the record here because the insertion below moves it into the map key.
    // The type is stored normalized, which lets later comparisons use plain equality.
    syncSchemaPhysicalField f{fdId, base::json::GetString(o, "name"),
                              normalizeSyncSchemaFieldType(base::json::GetString(o, "fdType"))};
    fields.insert_or_assign(std::move(fdId), std::move(f));
  }
  return fields;
}

}  // namespace

const std::set<std::string, std::less<>>& syncSchemaSourceTypes() { return sourceTypeTable(); }

void buildSyncSchemaTables(Program&) {
  sourceTypeTable() = {"VEXO_INDEX", std::string(kDirectConnectSourceType)};
}

// Makes types comparable whatever their case or outer blanks: " int " becomes "INT". A blank type
// becomes empty, which the plan checks report as incomplete.
std::string normalizeSyncSchemaFieldType(std::string_view type) {
  return base::ToUpperText(base::TrimSpace(type));
}

// The tests run from general to specific: readable, open to schema sync, has a config, then the
// demands of its kind. Form datasets return early and are not held to the source type and
// tableQuery rules that follow. On success acID is non-empty for both kinds.
base::Result<syncSchemaContext> loadSyncSchemaContext(clifetch::APIClient& client, std::string_view dsId) {
  auto detailValue = readDatasetDetail(client, dsId);
  if (!detailValue) return base::Fail(detailValue.error());
  if (auto ok = checkDatasetOperable(dsId, *detailValue, kOperableActionSchemaSync); !ok)
    return base::Fail(ok.error());
  const Object& detail = detailValue->AsObject();
  const Object* config = base::json::GetObject(detail, "config");
  if (!config) return base::Fail(base::Errorf("数据集 %s 无 config 信息，不支持 schema 同步", dsId));

  syncSchemaContext ctx;
  ctx.acID = base::json::GetString(detail, "acId");
  ctx.displayType = base::json::GetString(detail, "displayType");
  ctx.sourceType = base::json::GetString(*config, "sourceType");
  ctx.dsName = base::json::GetString(detail, "name");
  // Stays unset when config has no tableQuery. Form datasets may go without it; the others are
  // refused further down.
  if (const Object* query = base::json::GetObject(*config, "tableQuery")) ctx.tableQuery = *query;
  // The order of the keys is kept and matters later: the freshness check compares the lists
  // element by element, so a, b and b, a are different keys.
  if (const Array* keys = base::json::GetArray(*config, "primaryKeyColumns"))
    for (const Value& key : *keys)
      if (key.IsString()) ctx.primaryKeyColumns.push_back(key.AsString());
  ctx.physicalFields = physicalFieldsOf(detail);

  if (ctx.displayType == kVexoFormDisplayType) {
    const std::string tableId = base::json::GetString(*config, "tableId");
    if (tableId.empty())
      return base::Fail(base::Errorf("填报数据集 %s 的 config.tableId 为空，无法获取关联 Form 结构", dsId));
    std::string origTableName = base::json::GetString(*config, "orig_table_name_en");
    if (origTableName.empty()) origTableName = ctx.dsName;
    // The preview and the freshness check read tableId from this object, and the whole object is
    // carried into the plan.
    ctx.vexoFormQuery = Object{{"origTableName", origTableName},
                               {"tableId", tableId},
                               {"detailUrl", base::json::GetString(*config, "detailUrl")}};
    if (ctx.acID.empty())
      return base::Fail(base::Errorf("填报数据集 %s 没有关联账号（acId 为空），无法预览 Form 结构", dsId));
    return ctx;
  }

  if (!syncSchemaSourceTypes().contains(ctx.sourceType))
    return base::Fail(base::Errorf(
        "数据集 %s 的来源类型 %s 暂不支持 sync-schema（仅支持数据库抽取 VEXO_INDEX / 直连 DIRECT_CONNECT_DATABASE）",
        dsId, ctx.sourceType));
  if (ctx.acID.empty())
    return base::Fail(base::Errorf("数据集 %s 没有关联数据库账号（acId 为空），不支持 sync-schema", dsId));
  // Has to come before queryType is read, since the next line dereferences the optional.
  if (!ctx.tableQuery) return base::Fail(base::Errorf("数据集 %s 无 tableQuery 配置，不支持 sync-schema", dsId));
  const std::string queryType = base::json::GetString(*ctx.tableQuery, "queryType");
  if (queryType != "query" && queryType != "table")
    return base::Fail(
        base::Errorf("数据集 %s 的 queryType=%s 暂不支持 sync-schema（仅支持 query/table）", dsId, queryType));
  return ctx;
}

base::Result<Array> fetchCurrentSyncSchemaColumns(Env& env, clifetch::APIClient& client,
                                                  const syncSchemaContext& ctx) {
  if (ctx.displayType == kVexoFormDisplayType) {
    const std::string tableId = ctx.vexoFormQuery ? base::json::GetString(*ctx.vexoFormQuery, "tableId") : "";
    return fetchFormPreviewColumns(client, ctx.acID, tableId);
  }
  // The preview runs whatever query the context holds. Both plan --sql and the freshness check
  // rely on this: they replace ctx.tableQuery before calling, and get the columns of that query
  // instead of the stored one.
  const Object body{{"acId", ctx.acID},
                    {"tableQuery", ctx.tableQuery ? Value(*ctx.tableQuery) : Value()},
                    {"sourceType", ctx.sourceType},
                    {"parameters", Array{}}};
  return fetchSyncSchemaPreviewColumns(env, client, ctx.acID, body);
}

base::Result<Array> fetchSyncSchemaPreviewColumns(Env& env, clifetch::APIClient& client, std::string_view acId,
                                                  const Object& body) {
  // The account ID comes from the dataset detail and goes into the path.
  if (auto ok = validateURLPathID("acId", acId); !ok) return base::Fail(ok.error());
  auto text = client.Do("POST", "/api/account/" + std::string(acId) + "/preview-table-data-async",
                        base::json::WriteCompact(Value(body)));
  if (!text) return base::Fail(base::Errorf("提交源端结构预览任务失败: %w", text.error()));
  auto decoded = base::json::unwrapJSON(*text);
  // A response that cannot be decoded is treated like one without a taskId, so both end in the
  // same error below.
  const std::string taskId =
      decoded ? base::json::GetString(base::json::payloadOf(*decoded).AsObject(), "taskId") : std::string();
  if (taskId.empty()) return base::Fail(base::NewError("预览未返回 taskId"));
  auto result = taskutil::pollTaskResultWithTimeout(client, taskId, kPreviewTimeoutSeconds, env.flags.verbose,
                                                    env.err, env.clock);
  if (!result) return base::Fail(base::Errorf("预览源端结构失败: %w", result.error()));
  auto columns = previewResultColumns(client, taskId, *result);
  if (!columns) return base::Fail(base::Errorf("读取预览文件失败: %w", columns.error()));
  // No column list and an empty one both fail. Passing zero columns on would make a source that
  // could not be read look like one whose columns were all removed.
  if (!*columns || (*columns)->empty())
    return base::Fail(base::NewError("预览未返回列信息，请检查数据集查询配置或源端表是否存在"));
  return std::move(**columns);
}

base::Result<syncSchemaComparison> compareFieldsWithServer(clifetch::APIClient& client, std::string_view dsId,
                                                           const Array& columns) {
  // Each column is cut down to name, fdType and, when it has one, path; its other members are not
  // sent. Entries that are not objects are skipped here, whereas the source freshness check
  // refuses them.
  Array requestColumns;
  for (const Value& column : columns) {
    if (!column.IsObject()) continue;
    const Object& o = column.AsObject();
    Object c{{"name", base::json::GetString(o, "name")}, {"fdType", base::json::GetString(o, "fdType")}};
    if (const std::string path = base::json::GetString(o, "path"); !path.empty()) c.emplace("path", path);
    requestColumns.emplace_back(std::move(c));
  }
  const Object body{{"columns", std::move(requestColumns)}};
  auto text = client.Do("POST", datasetPath(dsId, "/change-query/compare-field"),
                        base::json::WriteCompact(Value(body)));
  if (!text) return base::Fail(base::Errorf("服务端字段关联比对失败: %w", text.error()));
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return base::Fail(base::Errorf("解析字段比对结果失败: %w", decoded.error()));
  const Object& payload = base::json::payloadOf(*decoded).AsObject();

  syncSchemaComparison out;
  // A missing fieldsMapping is accepted and leaves the list empty, so the plan would show no
  // matched and no unmapped fields. Missing newFields is an error below, because the plan would
  // then have no target structure.
  if (const Array* mapping = base::json::GetArray(payload, "fieldsMapping")) out.fieldsMapping = *mapping;
  if (const Array* newFields = base::json::GetArray(payload, "newFields"))
    for (const Value& f : *newFields)
      if (f.IsObject()) out.newFields.push_back(f.AsObject());
  if (out.newFields.empty()) return base::Fail(base::NewError("字段比对未返回 newFields"));
  return out;
}

}  // namespace commands
