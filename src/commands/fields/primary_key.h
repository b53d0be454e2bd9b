// `dataset primary-key set` and `clear`: the dedup primary key of a dataset,
// changed through the server's asynchronous data-rewrite endpoint. Both work
// out the current and the wanted key first and submit nothing when they
// agree; a submitted change is waited for and read back before it counts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "clifetch/client.h"
#include "taskutil/task.h"
#include "taskutil/wait.h"

namespace commands {

struct Program;

// Registration step of the primary-key file: the group with set and clear,
// their flags, and the group under `dataset`.
void registerPrimaryKey(Program& p);

struct primaryKeySetFlags {
  std::vector<std::string> columns;  // --columns (required)
  std::int64_t timeout = 300;        // --timeout
  bool dryRun = false;               // --dry-run
};

struct primaryKeyClearFlags {
  std::int64_t timeout = 300;  // --timeout
  bool dryRun = false;         // --dry-run
};

std::unique_ptr<cli::Command> newPrimaryKeyCmd();
std::unique_ptr<cli::Command> newPrimaryKeySetCmd(Program& p, std::shared_ptr<primaryKeySetFlags> flags);
std::unique_ptr<cli::Command> newPrimaryKeyClearCmd(Program& p, std::shared_ptr<primaryKeyClearFlags> flags);

struct datasetPrimaryKeyState {
  std::vector<std::string> Current;  // the key the dataset has now
  std::vector<std::string> Desired;  // the key wanted; empty for clear
};

struct datasetPrimaryKeyResult {
  std::string DSID;
  std::string Operation;  // "set" or "clear"
  bool Submitted = false;
  std::string TaskID;     // left out of the JSON when empty
  std::string Status;     // "FINISHED" or "UNCHANGED"
  std::vector<std::string> Before;
  std::vector<std::string> After;
};

// What the change waits with: WaitForTask's shape, its diagnostic stream and
// clock bound by the caller.
using primaryKeyTaskWaiter = std::function<base::Result<taskutil::TaskInfo>(
    clifetch::APIClient& client, std::string_view taskID, int timeoutSeconds, int intervalSeconds, bool verbose,
    const taskutil::TaskProgressFunc& progress)>;

// The whole change for both commands. `columns` is empty for clear; `verbose`
// is the global --verbose, passed on to the wait unless `raw`.
base::Result<void> runDatasetPrimaryKeyChangeWith(clifetch::APIClient& client, std::string_view dsId,
                                                  std::string_view operation,
                                                  const std::vector<std::string>& columns, std::int64_t timeout,
                                                  bool dryRun, bool raw, bool verbose,
                                                  const primaryKeyTaskWaiter& wait, std::ostream& out,
                                                  std::ostream& err);

// Reads the dataset and works out the current and the wanted key; for set
// the wanted columns must be physical columns of the dataset.
base::Result<datasetPrimaryKeyState> prepareDatasetPrimaryKeyChange(clifetch::APIClient& client,
                                                                    std::string_view dsId,
                                                                    std::string_view operation,
                                                                    const std::vector<std::string>& columns);

// GET /api/data-source/<dsId>: the payload of the detail.
base::Result<base::json::Value> readDatasetDetail(clifetch::APIClient& client, std::string_view dsId);
// The key columns the server holds now: config's "primaryKeyColumns".
base::Result<std::vector<std::string>> readDatasetPrimaryKeys(clifetch::APIClient& client, std::string_view dsId);

// Trimmed, blanks dropped, repeats dropped keeping the first; order kept.
// Fails when nothing is left.
base::Result<std::vector<std::string>> normalizePrimaryKeyColumns(const std::vector<std::string>& columns);

// The text elements of an array that are not blank, trimmed, in order.
std::vector<std::string> stringValues(const base::json::Value& array);

// The result as text lines, or with `raw` as one compact JSON line.
void writeDatasetPrimaryKeyResult(std::ostream& out, bool raw, const datasetPrimaryKeyResult& result);

}  // namespace commands
