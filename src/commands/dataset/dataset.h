// The `dataset` group (alias `ds`): its registration step (dataset.cpp), the
// read-only views (search: list.cpp, info view: get.cpp, fields.cpp,
// cards.cpp) and the dataset run state that the info view and the update
// waits read (state.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "clifetch/client.h"
#include "commands/env.h"
#include "output/table.h"

namespace commands {

struct Program;

// Registration step of the dataset file: binds the flags of the group's
// commands and attaches them under `dataset`.
void registerDataset(Program& p);

// The group record, without handler (the start-up walk makes it a group).
std::unique_ptr<cli::Command> newDatasetCmd();

// ---- dataset list ---------------------------------------------------------

struct datasetListFlags {
  std::string name;            // --name
  std::string type = "all";    // --type
  std::string acId;            // --ac-id
  std::string dirId;           // --dir-id, -d
  std::int64_t limit = 50;     // --limit
  std::int64_t offset = 0;     // --offset
};

std::unique_ptr<cli::Command> newDatasetListCmd(Program& p, std::shared_ptr<datasetListFlags> flags);
void bindDatasetListFlags(cli::Command& cmd, datasetListFlags& flags);

// The handler: the keyword is --name when set, else the positional argument.
base::Result<void> runDatasetList(Env& env, const datasetListFlags& flags, const cli::Args& args);
// Checks the filters, searches and prints one page of datasets.
base::Result<void> datasetListSearch(Env& env, clifetch::APIClient& client, std::string_view keyword,
                                     const datasetListFlags& flags);
// The search request's path with its query, keys in byte order.
std::string datasetSearchPath(std::string_view keyword, const datasetListFlags& flags);

// ---- dataset get ----------------------------------------------------------

std::unique_ptr<cli::Command> newDatasetGetCmd(Program& p);
base::Result<void> runDatasetGet(Env& env, std::string_view dsId);
// Writes the whole text view of one dataset detail; `dsId` is shown as the
// user gave it, `format` chooses the form of the field table.
void writeDatasetInfo(std::ostream& out, const base::json::Value& detail, std::string_view dsId, std::string_view format);

// ---- field source classes -------------------------------------------------

inline constexpr std::string_view kPhysicalField = "物理列";
inline constexpr std::string_view kCalculatedField = "计算列";
inline constexpr std::string_view kGroupingField = "分组列";

// One field of a dataset's field table.
struct fieldInfo {
  base::json::Value raw;  // the field's object
  std::string source;     // its source class
};
using fieldEntry = fieldInfo;

// A grouping field has a non-empty "consolidation" object; else every
// element of "virtualColumns", and a column with a non-empty "formula", is
// calculated; everything else is physical.
std::string fieldSourceClass(const base::json::Value& field, bool fromVirtualColumns);
// The object elements of "columns", then of "virtualColumns", classified.
std::vector<fieldInfo> collectDatasetFields(const base::json::Value& detail);

struct fieldSourceCounts {
  int physical = 0;
  int calculated = 0;
  int grouping = 0;
};
fieldSourceCounts countFieldSources(const std::vector<fieldInfo>& fields);
// "共 %d 个字段", with the breakdown when any field is not physical.
std::string formatFieldSourceFooter(int rows, const fieldSourceCounts& counts);

// ---- dataset fields and cards ---------------------------------------------

std::unique_ptr<cli::Command> newDatasetFieldsCmd(Program& p);
base::Result<void> runDatasetFields(Env& env, std::string_view dsId);
output::tabularData buildDatasetFieldsTable(std::string_view dsId, const std::vector<fieldInfo>& fields);

std::unique_ptr<cli::Command> newDatasetCardsCmd(Program& p);
base::Result<void> runDatasetCards(Env& env, std::string_view dsId);
// Fails with "响应中无 readableCards 字段" when the payload has no such array.
base::Result<output::tabularData> buildDatasetCardsTable(std::string_view dsId, const base::json::Value& payload);

// ---- dataset run state ----------------------------------------------------

// The client view of the refresh and state-wait code: Do alone is used.
using refreshAPIClient = clifetch::APIClient;

struct datasetExecutionState {
  std::string Status;              // trimmed, upper-cased
  std::string TaskID;              // config.taskId
  bool PermissionDenied = false;   // "hasPermission" is the JSON false
  std::string LastExecutionStart;  // config.lastExecution.startTime
  std::string LastExecutionEnd;    // config.lastExecution.endTime
  base::json::Value dsInfo;        // the whole payload
};

// "status", or "taskStatus" when "status" holds no text; trimmed and
// upper-cased.
std::string datasetExecutionStatus(const base::json::Value& payload);
datasetExecutionState parseDatasetExecutionState(const base::json::Value& payload);
// Statuses of an update or another operation that excludes a refresh.
bool isDatasetRefreshActive(std::string_view status);
// Statuses of an update that a refresh can wait for.
bool isDatasetRefreshJoinable(std::string_view status);
// GET /api/data-source/<dsId>, read as a run state.
base::Result<datasetExecutionState> fetchDatasetExecutionState(refreshAPIClient& client, std::string_view dsId);

}  // namespace commands
