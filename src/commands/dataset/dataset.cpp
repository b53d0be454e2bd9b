/*
 * Builds the dataset group and fills it with its commands. Registration first creates the flag
 * records, then the commands whose handlers share them, then binds the flags, and last hands the
 * commands to the group. Local references connect the second and third steps, since the commands
 * sit in a vector by then. The schedule command has a registration step of its own and is not
 * attached here.
 */
#include "commands/dataset/dataset.h"

#include <memory>
#include <vector>

#include "commands/dataset/clear_data.h"
#include "commands/dataset/create.h"
#include "commands/dataset/data_setting.h"
#include "commands/dataset/file_data.h"
#include "commands/dataset/import.h"
#include "commands/dataset/refresh.h"
#include "commands/dataset/housekeeping.h"
#include "commands/fields/fields.h"
#include "commands/fields/permission.h"
#include "commands/root.h"

namespace commands {

// ---- the group and its registration ---------------------------------------

std::unique_ptr<cli::Command> newDatasetCmd() {
  auto cmd = std::make_unique<cli::Command>("dataset", "数据集管理");
  cmd->aliases = {"ds"};
  cmd->longText = "管理数据集（DataSource），支持查询、刷新、重命名、移动、删除等操作。";
  return cmd;
}

void registerDataset(Program& p) {
  // The group must already be attached to the root under this name, because the lookup result is
  // dereferenced without a check.
  cli::Command& dataset = *p.root->FindChild("dataset");
  // Each command's flag values live in a record of their own, shared by
  // its handler and its flag bindings; no two commands share one.
  auto listFlags = std::make_shared<datasetListFlags>();
  // Shared ownership matters because the records must outlive this function: the handlers run
  // later, and the bindings write parsed values into the same objects. A handler given a different
  // record from its binding would see just the defaults.
  auto createDBFlags = std::make_shared<datasetCreateDBFlags>();
  auto createQueryFlags = std::make_shared<datasetCreateQueryFlags>();
  auto importFlags = std::make_shared<datasetImportFlags>();
  auto replaceDataFlags = std::make_shared<datasetReplaceDataFlags>();
  auto updateSettingFlags = std::make_shared<datasetUpdateSettingFlags>();
  auto refreshFlags = std::make_shared<datasetRefreshFlags>();
  auto renameFlags = std::make_shared<datasetRenameFlags>();
  auto moveFlags = std::make_shared<datasetMoveFlags>();
  auto batchMoveFlags = std::make_shared<datasetBatchMoveFlags>();
  auto batchDeleteFlags = std::make_shared<datasetBatchDeleteFlags>();
  auto saveAsFlags = std::make_shared<datasetSaveAsFlags>();

  // The records of the group, in the order in which they are attached.
  std::vector<std::unique_ptr<cli::Command>> commands;
  // Attachment follows the order of these calls, so moving one changes the command's place in the
  // group.
  commands.push_back(newDatasetListCmd(p, listFlags));
  // Refers to the command itself, not to the vector's slot, so it stays valid when later push_back
  // calls move the unique_ptrs. It has to be taken before the next push_back, or back() would name
  // another command.
  cli::Command& list = *commands.back();
  commands.push_back(newDatasetGetCmd(p));
  commands.push_back(newDatasetFieldsCmd(p));
  commands.push_back(newDatasetRefreshCmd(p, refreshFlags));
  cli::Command& refresh = *commands.back();
  commands.push_back(newDatasetRenameCmd(p, renameFlags));
  cli::Command& rename = *commands.back();
  commands.push_back(newDatasetAliasCmd(p));
  commands.push_back(newDatasetMoveCmd(p, moveFlags));
  cli::Command& move = *commands.back();
  commands.push_back(newDatasetBatchMoveCmd(p, batchMoveFlags));
  cli::Command& batchMove = *commands.back();
  // Declares --yes while it is built and reads it through the command, so it needs neither a flag
  // record nor a binding call below.
  commands.push_back(newDatasetDeleteCmd(p));
  commands.push_back(newDatasetBatchDeleteCmd(p, batchDeleteFlags));
  cli::Command& batchDelete = *commands.back();
  commands.push_back(newDatasetSaveAsCmd(p, saveAsFlags));
  cli::Command& saveAs = *commands.back();
  commands.push_back(newDatasetCardsCmd(p));
  commands.push_back(newDatasetCreateDBCmd(p, createDBFlags));
  cli::Command& createDB = *commands.back();
  commands.push_back(newDatasetCreateQueryCmd(p, createQueryFlags));
  cli::Command& createQuery = *commands.back();
  commands.push_back(newDatasetImportCmd(p, importFlags));
  cli::Command& import = *commands.back();
  commands.push_back(newDatasetReplaceDataCmd(p, replaceDataFlags));
  cli::Command& replaceData = *commands.back();
  commands.push_back(newDatasetAppendDataCmd(p));
  commands.push_back(newDatasetClearDataCmd(p));
  commands.push_back(newPermissionCmd());
  commands.push_back(newDatasetUpdateSettingCmd(p, updateSettingFlags));
  cli::Command& updateSetting = *commands.back();

  // 1. Flags, command by command.
  bindDatasetListFlags(list, *listFlags);
  // Each call gets one command and the record its handler was built with; the pair must match. The
  // order of these calls need not follow the order of attachment.
  bindDatasetCreateDBFlags(createDB, *createDBFlags);
  bindDatasetImportFlags(import, *importFlags);
  bindDatasetReplaceDataFlags(replaceData, *replaceDataFlags);
  bindDatasetCreateQueryFlags(createQuery, *createQueryFlags);
  bindDatasetRenameFlags(rename, *renameFlags);
  bindDatasetMoveFlags(move, *moveFlags);
  bindDatasetBatchMoveFlags(batchMove, *batchMoveFlags);
  bindDatasetBatchDeleteFlags(batchDelete, *batchDeleteFlags);
  bindDatasetSaveAsFlags(saveAs, *saveAsFlags);
  bindDatasetUpdateSettingFlags(updateSetting, *updateSettingFlags);
  bindDatasetRefreshFlags(refresh, *refreshFlags);

  // 2. The leaves of calc-field (add, batch-add, update, delete), before the
  // group itself, which comes last.
  commands.push_back(newCalcFieldCmd(p));

  // 3. The group's commands.
  for (auto& cmd : commands) dataset.AddCommand(std::move(cmd));
}

}  // namespace commands
