// `dataset create-form`: one form-backed dataset (display type VEXO_FORM) per
// fill-in form, created through the server's built-in form connector
// ("vexo-form"), whose one account per environment is found or created
// first. The form's columns come from the connector's preview
// (form_preview.h).
#pragma once

#include <map>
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

struct datasetCreateFormFlags {
  std::vector<std::string> dsNames;  // --ds-names
  std::string dirId;                 // --dir-id, -d
  std::string priority = "MEDIUM";   // --priority
  bool dryRun = false;               // --dry-run
};

// Registration step of the create-form file: the command under `dataset`.
void registerDatasetCreateForm(Program& p);

std::unique_ptr<cli::Command> newDatasetCreateFormCmd(Program& p, std::shared_ptr<datasetCreateFormFlags> flags);
base::Result<void> runDatasetCreateForm(Env& env, const std::vector<std::string>& fmIds,
                                        const datasetCreateFormFlags& flags);

// The form connector's account ID: the first listed one, else a new one.
base::Result<std::string> ensureVexoFormAccount(clifetch::APIClient& client);

// Form ID -> form name for every wanted form, read from the connector's form
// list page by page (sub-forms included). Paging ends when every wanted
// form is found, the server has no more, or a page shows no form not seen
// before. Fails naming the forms not found.
base::Result<std::map<std::string, std::string>> resolveFormNames(clifetch::APIClient& client, std::string_view acId,
                                                                  const std::vector<std::string>& fmIds);

// The failures that a decoded import response reports inside a delivered
// answer: a top-level "result" of fail, and each record (a top-level
// "response" array, else the payload's "dsInfos") marked fail or carrying an
// error. `names` label the records by position.
std::vector<std::string> formImportFailures(const base::json::Value& decoded, const std::vector<std::string>& names);

}  // namespace commands
