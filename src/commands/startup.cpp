/*
 * Holds the ordered lists from which NewProgram assembles the command tree. Table steps run first,
 * the group functions then create the top-level commands, and the registration steps fill those
 * groups later, when their children are needed. Each list is a local static, built on the first
 * call and shared by later ones, so the returned references stay valid.
 */
#include "commands/startup.h"

#include "commands/account/account.h"
#include "commands/account/update.h"
#include "commands/connector/connector.h"
#include "commands/dataset/clear_data.h"
#include "commands/dataset/create_form.h"
#include "commands/dataset/data_setting.h"
#include "commands/dataset/dataset.h"
#include "commands/dataset/file_data.h"
#include "commands/dir/dir.h"
#include "commands/fields/fields.h"
#include "commands/fields/permission.h"
#include "commands/fields/primary_key.h"
#include "commands/fields/sync_schema.h"
#include "commands/form/edit.h"
#include "commands/form/form.h"
#include "commands/root.h"

namespace commands {

// NewProgram runs these at once and does not look at their group, so none is given.
const std::vector<StartupStep>& PackageTableSteps() {
  static const std::vector<StartupStep> steps = {
      {"account update unsupported connectors", buildAccountUpdateUnsupportedConnectors},
      {"dataset field tables", buildFieldPackageTables},
      {"sync-schema source types", buildSyncSchemaTables},
  };
  return steps;
}

// A new top-level group needs an entry here as well as its steps: NewProgram finds the group by
// the step's third member, which must equal the command's name.
const std::vector<GroupRecord>& GroupRecords() {
  static const std::vector<GroupRecord> groups = {newAccountCmd, newConnectorCmd, newDatasetCmd, newDirCmd, newFormCmd};
  return groups;
}

// The third member decides when a step runs. "root" has none, so registerRootFlags runs inside
// NewProgram, and the global flags exist before a command line is parsed; the others wait for
// their group. Within a group the order matters where a later step adds to what an earlier one
// made, so append new steps after the one that creates their parent command.
const std::vector<StartupStep>& RegistrationSteps() {
  // In this order: account, account update, connector, dataset, append-data,
  // calc-field apply, calc-field batch-add, clear-data, create-form,
  // permission, primary-key, schedule, sync-schema, update-fields, dir, form,
  // form editing, form folders; then the root.
  static const std::vector<StartupStep> steps = {
      {"account", registerAccountCommands, "account"},
      {"account update", registerAccountUpdate, "account"},
      {"connector", registerConnectorCommands, "connector"},
      {"dataset", registerDataset, "dataset"},
      {"append-data", registerDatasetAppendData, "dataset"},
      {"calc-field apply", registerCalcFieldApply, "dataset"},
      {"calc-field batch-add", registerCalcFieldBatchAdd, "dataset"},
      {"clear-data", registerDatasetClearData, "dataset"},
      {"create-form", registerDatasetCreateForm, "dataset"},
      {"permission", registerPermission, "dataset"},
      {"primary-key", registerPrimaryKey, "dataset"},
      {"schedule", registerDatasetSchedule, "dataset"},
      {"sync-schema", registerSyncSchema, "dataset"},
      {"update-fields", registerUpdateFields, "dataset"},
      {"dir", registerDir, "dir"},
      {"form", registerForm, "form"},
      {"form editing", registerFormEdit, "form"},
      {"form folders", registerFormFolders, "form"},
      {"root", registerRootFlags},
  };
  return steps;
}

}  // namespace commands
