/*
 * Builds the JSON item that asks the server to create one dataset, from a table or from an SQL
 * query. Both public builders turn the mode into a source type, fill an itemParts and hand it to
 * buildItem, which writes the shared members and then either the direct or the extract block. The
 * table builder also looks up the table's SQL, so it can fail on a table the map lacks; the query
 * builder fails only on a bad mode. No state is kept between calls.
 */
#include "commands/dataset/create_body.h"

#include "base/fmt.h"

namespace commands {

namespace json = base::json;

namespace {

// What the two kinds of item have in common; the table query, the columns
// and the mode's own members come from the caller.
struct itemParts {
  // The views and pointers here borrow from the builder's arguments and locals, so an itemParts
  // must not outlive the call that fills it. buildItem copies what it needs into the returned
  // value.
  std::string_view acId;
  std::string_view name;
  json::Object tableQuery;
  std::string_view sourceType;
  const json::Array* columns;
  std::string_view parentDirID;
  // Direct mode.
  bool realTime;
  std::int64_t cacheInterval;
  // Extract mode.
  const std::vector<std::string>* primaryKeys;  // null: none
  bool incremental;
  std::string_view incrementalSQL;
  bool preClean;
  std::string_view preCleanRule;
};

json::Value buildItem(const itemParts& p) {
  json::Object item{
      {"acId", p.acId},
      {"name", p.name},
      {"cron", json::Object{{"enableSchedule", false},
                            {"cronType", "DAILY"},
                            {"value", "{\"hours\":\"00\",\"minute\":\"00\"}"}}},
      {"tableQuery", p.tableQuery},
      {"sourceType", p.sourceType},
      {"columns", *p.columns},
      {"dynamicParameters", json::Array{}},
      {"columnAlias", json::Object{}},
      {"markAsSensitive", false},
      {"syncFieldComments", false},
  };
  // Anything other than DIRECT_CONNECT_DATABASE falls into the extract branch, so the source type
  // has to come from datasetSourceType. In direct mode the key and incremental parts are never
  // read, and in extract mode the cache parts are not.
  if (p.sourceType == kSourceTypeDirect) {
    item["realTimeUpdateSetting"] = json::Object{{"enabled", p.realTime},
                                                 {"interval", static_cast<double>(p.cacheInterval)},
                                                 {"cacheType", "GLOBAL"}};
  } else {
    // A null primaryKeys still gives an empty array, so an extract item carries primaryKeyColumns
    // whether or not there are keys.
    json::Array keys;
    if (p.primaryKeys)
      for (const std::string& k : *p.primaryKeys) keys.emplace_back(k);
    item["priority"] = "MEDIUM";
    item["primaryKeyColumns"] = std::move(keys);
    item["vexoIndexIncrementalUpdateSetting"] =
        json::Object{{"enabled", p.incremental},
                     {"query", p.incrementalSQL},
                     {"preClean", json::Object{{"enabled", p.preClean}, {"rule", p.preCleanRule}}}};
  }
  // An empty directory leaves the member out instead of sending an empty ID.
  if (!p.parentDirID.empty()) item["parentDirId"] = p.parentDirID;
  return json::Value(std::move(item));
}

}  // namespace

base::Result<std::string> datasetSourceType(std::string_view mode) {
  if (mode == "extract") return std::string(kSourceTypeExtract);
  if (mode == "direct") return std::string(kSourceTypeDirect);
  return base::Fail(base::Errorf("--mode 仅支持 extract 或 direct，当前值: %s", mode));
}

base::Result<std::string> tableSQLForCreateDB(std::string_view table, const tableSQLMap& sqls) {
  auto it = sqls.find(table);
  // Empty SQL counts as missing, because the item would otherwise carry a table query with nothing
  // to run. The match is exact: with only "orders" in the map, "Orders" fails.
  if (it == sqls.end() || it->second.empty())
    return base::Fail(base::Errorf(
        "表 %s 不在账号表列表中，无法获取服务端生成的表 SQL；请用 vexods account tables <acId> "
        "核对表名（含大小写/schema 前缀），或改用 create-query 显式指定 SQL",
        table));
  return it->second;
}

base::Result<json::Value> buildDatasetCreateDBItem(std::string_view acId, std::string_view table,
                                                   std::string_view displayName, std::string_view mode,
                                                   const tableSQLMap& sqls, const datasetCreateDBOptions& o) {
  auto sourceType = datasetSourceType(mode);
  if (!sourceType) return base::Fail(sourceType.error());
  auto sql = tableSQLForCreateDB(table, sqls);
  if (!sql) return base::Fail(sql.error());
  // Designated initializers must follow the declaration order of itemParts, so a member added
  // there needs the same place here and in the query builder.
  return buildItem({
      .acId = acId,
      .name = displayName,
      .tableQuery = {{"queryType", "query"}, {"table", table}, {"query", *sql}},
      .sourceType = *sourceType,
      .columns = &o.Columns,
      .parentDirID = o.ParentDirID,
      .realTime = o.RealTime,
      .cacheInterval = o.CacheInterval,
      .primaryKeys = &o.PrimaryKeys,
      .incremental = o.Incremental,
      .incrementalSQL = o.IncrementalSQL,
      .preClean = o.PreClean,
      .preCleanRule = o.PreCleanRule,
  });
}

base::Result<json::Value> buildDatasetCreateQueryItem(std::string_view acId, std::string_view displayName,
                                                      std::string_view sql, std::string_view mode, bool realTime,
                                                      std::string_view parentDirID, const json::Array& columns,
                                                      std::int64_t cacheInterval) {
  auto sourceType = datasetSourceType(mode);
  if (!sourceType) return base::Fail(sourceType.error());
  // The table query has no "table" member here, and the incremental settings are fixed to off.
  return buildItem({
      .acId = acId,
      .name = displayName,
      .tableQuery = {{"queryType", "query"}, {"query", sql}},
      .sourceType = *sourceType,
      .columns = &columns,
      .parentDirID = parentDirID,
      .realTime = realTime,
      .cacheInterval = cacheInterval,
      .primaryKeys = nullptr,
      .incremental = false,
      .incrementalSQL = "",
      .preClean = false,
      .preCleanRule = "",
  });
}

}  // namespace commands
