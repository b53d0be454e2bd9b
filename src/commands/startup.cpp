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

const std::vector<StartupStep>& PackageTableSteps() {
  static const std::vector<StartupStep> steps = {
      {"account update unsupported connectors", buildAccountUpdateUnsupportedConnectors},
      {"dataset field tables", buildFieldPackageTables},
      {"sync-schema source types", buildSyncSchemaTables},
  };
  return steps;
}

const std::vector<StartupStep>& RegistrationSteps() {
  // In this order: account, account update, connector, dataset, append-data,
  // calc-field apply, calc-field batch-add, clear-data, create-form,
  // permission, primary-key, schedule, sync-schema, update-fields, dir, form,
  // form editing, form folders; then the root.
  static const std::vector<StartupStep> steps = {
      {"account", registerAccountCommands},
      {"account update", registerAccountUpdate},
      {"connector", registerConnectorCommands},
      {"dataset", registerDataset},
      {"append-data", registerDatasetAppendData},
      {"calc-field apply", registerCalcFieldApply},
      {"calc-field batch-add", registerCalcFieldBatchAdd},
      {"clear-data", registerDatasetClearData},
      {"create-form", registerDatasetCreateForm},
      {"permission", registerPermission},
      {"primary-key", registerPrimaryKey},
      {"schedule", registerDatasetSchedule},
      {"sync-schema", registerSyncSchema},
      {"update-fields", registerUpdateFields},
      {"dir", registerDir},
      {"form", registerForm},
      {"form editing", registerFormEdit},
      {"form folders", registerFormFolders},
      {"root", registerRootFlags},
  };
  return steps;
}

}  // namespace commands
