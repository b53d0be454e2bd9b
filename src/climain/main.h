#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "cli/command.h"

namespace climain {

// Runs the command tree for one process run and returns the exit status:
// 1 after an error (or a start from the desktop), else 0.
int Main(const char* version, int argc, char** argv);

// The command path of the usage event: the words of the found command's
// path without the program's name ("dataset get"); the program's name for
// the root, for a first word that names no command, and for no command.
std::string usageStatsCommandPath(const cli::Command* cmd);

// Reports one run as a usage event: the command path from
// usageStatsCommandPath, the run's outcome and when it started. Never
// changes the outcome or the output.
void ReportUsage(std::string_view version, std::string_view commandPath, const base::Result<void>& outcome,
                 base::Clock::TimePoint start, base::Clock& clock);

}  // namespace climain
