// Datasets created from a data-connection account: `dataset create-db`, one
// dataset per table of the account in one batch (create_db.cpp), and
// `dataset create-query`, one dataset from an SQL query (create_query.cpp).
// Both have the server preview the source for its columns first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "clifetch/client.h"
#include "commands/dataset/create_body.h"
#include "commands/env.h"

namespace commands {

struct Program;

// ---- dataset create-db ----------------------------------------------------

struct datasetCreateDBFlags {
  std::string acId;                   // --ac-id
  std::vector<std::string> tables;    // --tables
  std::string cnId;                   // --cn-id: accepted, without effect
  std::string dirId;                  // --dir-id, -d
  std::vector<std::string> dsNames;   // --ds-names
  std::string mode = "extract";       // --mode
  bool realtime = true;               // --realtime
  std::int64_t cacheInterval = 600;   // --cache-interval
  bool incremental = false;           // --incremental
  std::string incrementalSQL;         // --incremental-sql
  bool preclean = false;              // --preclean
  std::string precleanRule;           // --preclean-rule
  std::vector<std::string> primaryKeys;  // --primary-keys
  bool dryRun = false;                // --dry-run
  bool wait = false;                  // --wait
  std::int64_t timeout = 600;         // --timeout
};

std::unique_ptr<cli::Command> newDatasetCreateDBCmd(Program& p, std::shared_ptr<datasetCreateDBFlags> flags);
void bindDatasetCreateDBFlags(cli::Command& cmd, datasetCreateDBFlags& flags);
base::Result<void> runDatasetCreateDB(Env& env, const datasetCreateDBFlags& flags);

// The account's table list as table name -> the SQL the server generated.
base::Result<tableSQLMap> fetchTableSQLMap(Env& env, clifetch::APIClient& client, std::string_view acId);

// ---- dataset create-query -------------------------------------------------

struct datasetCreateQueryFlags {
  std::string acId;                  // --ac-id
  std::string sql;                   // --sql
  std::string name;                  // --name
  std::string dirId;                 // --dir-id, -d
  std::string mode = "extract";      // --mode
  bool realtime = true;              // --realtime
  std::int64_t cacheInterval = 600;  // --cache-interval
  bool wait = false;                 // --wait
  std::int64_t timeout = 600;        // --timeout
  bool dryRun = false;               // --dry-run
};

std::unique_ptr<cli::Command> newDatasetCreateQueryCmd(Program& p, std::shared_ptr<datasetCreateQueryFlags> flags);
void bindDatasetCreateQueryFlags(cli::Command& cmd, datasetCreateQueryFlags& flags);
base::Result<void> runDatasetCreateQuery(Env& env, const datasetCreateQueryFlags& flags);

// ---- shared by both -------------------------------------------------------

// How long a source preview task of the creations is awaited.
inline constexpr int kCreatePreviewTimeoutSeconds = 60;

// The column placeholder of the dry-run plans.
base::json::Array previewPlaceholderColumns();

// The columns of a finished preview task: its result's "columns", or, when
// the result names a preview file, that file's. None when there is no
// column array; an error when the file cannot be read.
base::Result<std::optional<base::json::Array>> previewResultColumns(clifetch::APIClient& client,
                                                                    std::string_view taskID,
                                                                    const base::json::Object& result);

}  // namespace commands
