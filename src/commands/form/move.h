// `form move <fmId>... --to <folderId>`: files forms into a folder, or back
// into the root "0", one by one. Each form is read, left alone when it is
// already there, moved with one request and read again to see its new
// folder; a failed form does not stop the others, and the command ends with
// one error listing every failed form.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "commands/env.h"
#include "commands/form/service.h"

namespace commands {

struct Program;

inline constexpr std::string_view kFormMoveFilePath = "/form-deck/api/folder/moveFile";

struct formMoveFlags {
  std::string to;  // --to
};

std::unique_ptr<cli::Command> newFormMoveCmd(Program& p, std::shared_ptr<formMoveFlags> flags);
void bindFormMoveFlags(cli::Command& cmd, formMoveFlags& flags);

base::Result<void> runFormMove(Env& env, const cli::Args& fmIDs, const formMoveFlags& flags);

// The folder guard and the target's lookup (not for the root), then every
// form in the order given; "以下表单移动失败:" with one line per failed form.
base::Result<void> formMoveWithClient(std::ostream& out, formAPIClient& client, const std::vector<std::string>& fmIDs,
                                      std::string_view targetID);

// One form: its error, or nothing after its "✓" line.
base::Result<void> moveOneForm(std::ostream& out, formAPIClient& client, std::string_view fmID,
                               std::string_view targetID);

}  // namespace commands
