// The command-line framework: command records, flags, validators, help,
// completion and the run of one command line.
#pragma once

#include "cli/args.h"
#include "cli/command.h"
#include "cli/completion.h"
#include "cli/execute.h"
#include "cli/flags.h"
#include "cli/platform.h"
