// The confirmation gate of replace-data and append-data: neither writes
// before a person has seen its plan. There is no prompt and no terminal
// detection; the agent that runs the command shows the plan to the user
// and repeats the command with --yes once the user agrees.
#pragma once

#include <ostream>
#include <string_view>

#include "base/error.h"

namespace commands {

// The one error the gate stops a command with, the same value every time.
const base::Error& errMutationNotConfirmed();

// After the plan has been written to `out`: with `dryRun` (whatever `yes`
// says) a closing sentence and false; with `yes` nothing and true;
// otherwise a sentence and errMutationNotConfirmed(). `action` is the verb
// of the sentences ("替换", "追加").
base::Result<bool> confirmDataMutation(std::ostream& out, bool dryRun, bool yes, std::string_view action);

}  // namespace commands
