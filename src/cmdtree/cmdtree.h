// Makes every group command of a tree answer for itself: help when run
// bare, an error naming the unknown word (with suggestions) otherwise.
#pragma once

#include "base/error.h"
#include "cli/command.h"

namespace cmdtree {

// Sorts children (where sorting is on), then gives every command that has
// children and no handler the group fallback handler; depth first.
void RejectUnknownSubcommands(cli::Command& cmd);

// No arguments: the command's help on standard output. Otherwise fails with
// "unknown command %q for %q", the suggestions and the usage hint.
base::Result<void> groupFallbackRunE(cli::Command& cmd, const cli::Args& args);

}  // namespace cmdtree
