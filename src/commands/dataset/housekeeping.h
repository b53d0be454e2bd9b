// Housekeeping writes on datasets: rename (rename.cpp), move and batch-move
// (move.cpp), save-as (save_as.cpp), delete and batch-delete (delete.cpp).
// The dataset registration step makes the records, binds their flags and
// attaches them under `dataset`.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "clifetch/client.h"
#include "commands/env.h"

namespace commands {

struct Program;

// ---- dataset rename (rename.cpp) --------------------------------------------

struct datasetRenameFlags {
  std::string name;  // --name
};

std::unique_ptr<cli::Command> newDatasetRenameCmd(Program& p, std::shared_ptr<datasetRenameFlags> flags);
void bindDatasetRenameFlags(cli::Command& cmd, datasetRenameFlags& flags);
base::Result<void> runDatasetRename(Env& env, std::string_view dsId, const datasetRenameFlags& flags);

// ---- dataset move, batch-move (move.cpp) ------------------------------------

struct datasetMoveFlags {
  std::string dirId;  // --dir-id, -d
};

struct datasetBatchMoveFlags {
  std::vector<std::string> ids;  // --ids
  std::string dirId;             // --dir-id, -d
};

std::unique_ptr<cli::Command> newDatasetMoveCmd(Program& p, std::shared_ptr<datasetMoveFlags> flags);
void bindDatasetMoveFlags(cli::Command& cmd, datasetMoveFlags& flags);
base::Result<void> runDatasetMove(Env& env, std::string_view dsId, const datasetMoveFlags& flags);

// The record refuses positional arguments: a stray word (such as the
// "false" of "--yes false") is an error, never silently ignored.
std::unique_ptr<cli::Command> newDatasetBatchMoveCmd(Program& p, std::shared_ptr<datasetBatchMoveFlags> flags);
void bindDatasetBatchMoveFlags(cli::Command& cmd, datasetBatchMoveFlags& flags);
base::Result<void> runDatasetBatchMove(Env& env, const datasetBatchMoveFlags& flags);

// ---- dataset save-as (save_as.cpp) ------------------------------------------

struct datasetSaveAsFlags {
  std::string name;   // --name
  std::string dirId;  // --dir-id, -d
};

std::unique_ptr<cli::Command> newDatasetSaveAsCmd(Program& p, std::shared_ptr<datasetSaveAsFlags> flags);
void bindDatasetSaveAsFlags(cli::Command& cmd, datasetSaveAsFlags& flags);
base::Result<void> runDatasetSaveAs(Env& env, std::string_view dsId, const datasetSaveAsFlags& flags);

// The source's detail (the payload of GET /api/data-source/<dsId>), checked
// by the operability guard; nothing is written when this fails.
base::Result<base::json::Value> loadDatasetInfoForSaveAs(clifetch::APIClient& client, std::string_view dsId);

// ---- dataset delete, batch-delete (delete.cpp) ------------------------------

struct datasetBatchDeleteFlags {
  std::vector<std::string> ids;  // --ids; --yes is read by name
  bool dryRun = false;           // --dry-run
};

std::unique_ptr<cli::Command> newDatasetDeleteCmd(Program& p);
// Refuses positional arguments, as batch-move does.
std::unique_ptr<cli::Command> newDatasetBatchDeleteCmd(Program& p, std::shared_ptr<datasetBatchDeleteFlags> flags);
void bindDatasetBatchDeleteFlags(cli::Command& cmd, datasetBatchDeleteFlags& flags);

base::Result<void> runDatasetDelete(Env& env, std::string_view dsId, bool yes);
base::Result<void> runDatasetBatchDelete(Env& env, const datasetBatchDeleteFlags& flags, bool yes);

// The resources that still reference a dataset, as "kind: count" entries of
// the associations payload (the length of each kind's "readable" array plus
// its "unReadableCnt"), kinds with a count of 0 left out.
std::vector<std::string> datasetAssociationEntries(const base::json::Value& payload);

// Reads the associations and warns on env.err when anything still references
// the dataset; a failed or undecodable read is passed over.
void warnDatasetAssociations(Env& env, clifetch::APIClient& client, std::string_view dsId);

// A refusal because of dependants (business status 6001, or a text holding
// "存在依赖" or "无法删除") gains the hint naming the lineage command for each
// ID, as a plain error; any other error comes back unchanged.
base::Error wrapDatasetDeleteDependencyErr(const base::Error& err, const std::vector<std::string>& dsIds);

}  // namespace commands
