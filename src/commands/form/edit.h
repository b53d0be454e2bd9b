// `form export`, `form update` and `form rename`: editing a form that exists
// on the form-filling service in place, keeping its fmId, the fdId of every
// field and the rows already filled in. Export writes the form as a script,
// update merges an edited script into it (formdsl/merge.h), rename changes
// only the name through the same write. Every write is read back, and the
// number of data rows before and after it compared.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "commands/env.h"
#include "commands/form/service.h"
#include "formdsl/merge.h"

namespace commands {

struct Program;

struct formExportFlags {
  std::string out;  // --out; empty or "-" for standard output
};

struct formUpdateFlags {
  bool dryRun = false;             // --dry-run
  bool allowRemoveFields = false;  // --allow-remove-fields
};

struct formRenameFlags {
  std::string name;  // --name
};

// Registration step of the form editing source file: the flags, and export,
// update and rename under `form`.
void registerFormEdit(Program& p);

std::unique_ptr<cli::Command> newFormExportCmd(Program& p, std::shared_ptr<formExportFlags> flags);
std::unique_ptr<cli::Command> newFormUpdateCmd(Program& p, std::shared_ptr<formUpdateFlags> flags);
std::unique_ptr<cli::Command> newFormRenameCmd(Program& p, std::shared_ptr<formRenameFlags> flags);
void bindFormExportFlags(cli::Command& cmd, formExportFlags& flags);
void bindFormUpdateFlags(cli::Command& cmd, formUpdateFlags& flags);
void bindFormRenameFlags(cli::Command& cmd, formRenameFlags& flags);

base::Result<void> runFormExport(Env& env, std::string_view fmId, const formExportFlags& flags);
base::Result<void> runFormUpdate(Env& env, std::string_view fmId, const std::string& scriptPath,
                                 const formUpdateFlags& flags);
base::Result<void> runFormRename(Env& env, std::string_view fmId, const formRenameFlags& flags);

// GET /form-deck/api/form/<fmId>: the online form, which must carry the
// very fmId asked for.
base::Result<base::json::Value> fetchFormForEdit(formAPIClient& client, std::string_view fmId);

// The form's number of data rows, or nothing when it cannot be read.
std::optional<std::int64_t> fetchFormRowCount(formAPIClient& client, std::string_view fmId);

// The dry-run target of form update.
base::json::Value formUpdatePlanTarget(const formdsl::MergePlan& plan);

// The write of a merge plan: nothing when it changes nothing; else the row
// count, the POST, the read-back with its checks, the row count again, and
// the report on `out`.
base::Result<void> formUpdateWithClient(std::ostream& out, formAPIClient& client, const formdsl::MergePlan& plan);

// Whether the read-back definition holds the body's widgets: by fdId with
// the same name, and every new widget by name with an fdId of its own.
base::Result<void> verifyFormDefinition(const formdsl::MergePlan& plan, const base::json::Value& readBack);

}  // namespace commands
