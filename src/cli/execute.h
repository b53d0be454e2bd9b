// Running a command tree for one command line.
//
// The order of one run is fixed, since what users see depends on it:
//  1. the desktop-start check (notice, a 5-second wait, status 1);
//  2. the help and completion commands and -h/--help join the tree;
//  3. the command is found word by word (an unknown first word under the
//     root fails here, with suggestions);
//  4. its flags are parsed;
//  5. -h/--help, or a command that cannot run, prints help and succeeds;
//  6. the argument validator runs;
//  7. the nearest persistent pre-run hook runs;
//  8. required flags are checked;
//  9. the handler runs.
// An error prints "Error: " and its text on standard error, followed by the
// command's usage unless the command or the root silences usage.
#pragma once

#include "cli/command.h"
#include "cli/platform.h"

namespace cli {

struct ExecuteResult {
  Command* command = nullptr;  // the command found (the root when none was)
  base::Result<void> result;
  bool startedFromDesktop = false;  // the run stopped at the desktop check
};

ExecuteResult Execute(Command& root, const Args& args, const Platform& platform);

// Adds the help and completion commands and a -h/--help flag to every
// command of the tree; a second call changes nothing.
void AddDefaultCommands(Command& root);

// The command that `args` names below `root`, and the arguments left for
// it (its flags and positional arguments). An unknown first word under a
// root without validator fails with "unknown command %q for %q%s".
struct FindResult {
  Command* command = nullptr;
  Args rest;
  base::Result<void> result;
};
FindResult FindCommand(Command& root, const Args& args);

// The words of `args` that are not flags or flag values, as the search for
// the command sees them with the flags of `cmd`.
Args StripFlags(const Args& args, const Command& cmd);

inline constexpr const char* kDesktopNotice =
    "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";

}  // namespace cli
