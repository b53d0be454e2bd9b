// The creation item of a dataset made from an account: one per table for
// `dataset create-db`, one for `dataset create-query`. Pure builders: no
// request, no output.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace commands {

inline constexpr std::string_view kSourceTypeExtract = "VEXO_INDEX";
inline constexpr std::string_view kSourceTypeDirect = "DIRECT_CONNECT_DATABASE";

// Table name -> the SQL the server generated for it in the account's table
// list; names are compared exactly.
using tableSQLMap = std::map<std::string, std::string, std::less<>>;

// What one create-db run applies to every table.
struct datasetCreateDBOptions {
  std::string ParentDirID;           // --dir-id as typed
  base::json::Array Columns;         // this table's preview columns, set per table
  bool RealTime = true;              // --realtime
  std::int64_t CacheInterval = 600;  // --cache-interval, seconds
  bool Incremental = false;          // --incremental
  std::string IncrementalSQL;        // --incremental-sql
  bool PreClean = false;             // --preclean
  std::string PreCleanRule;          // --preclean-rule
  std::vector<std::string> PrimaryKeys;  // --primary-keys, in order
};

// "extract" -> VEXO_INDEX, "direct" -> DIRECT_CONNECT_DATABASE, compared
// exactly; else "--mode 仅支持 extract 或 direct，当前值: %s".
base::Result<std::string> datasetSourceType(std::string_view mode);

// The table's non-empty SQL from the map, else the missing-table error that
// points at `account tables` and create-query.
base::Result<std::string> tableSQLForCreateDB(std::string_view table, const tableSQLMap& sqls);

base::Result<base::json::Value> buildDatasetCreateDBItem(std::string_view acId, std::string_view table,
                                                         std::string_view displayName, std::string_view mode,
                                                         const tableSQLMap& sqls,
                                                         const datasetCreateDBOptions& options);

base::Result<base::json::Value> buildDatasetCreateQueryItem(std::string_view acId, std::string_view displayName,
                                                            std::string_view sql, std::string_view mode,
                                                            bool realTime, std::string_view parentDirID,
                                                            const base::json::Array& columns,
                                                            std::int64_t cacheInterval);

}  // namespace commands
