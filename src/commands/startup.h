// The order in which the command package sets itself up at program start.
#pragma once

#include <memory>
#include <vector>

#include "cli/command.h"

namespace commands {

struct Program;

struct StartupStep {
  const char* name;
  void (*run)(Program&);
  // The top-level group the step fills: it runs when that group's children
  // are first needed (none: at once).
  const char* group = nullptr;
};

// The top-level groups, attached to the root with their own texts before the
// registration steps fill them.
using GroupRecord = std::unique_ptr<cli::Command> (*)();
const std::vector<GroupRecord>& GroupRecords();

// Package tables that handlers read (built once, before any command record).
const std::vector<StartupStep>& PackageTableSteps();

// One step per command source file: it attaches the file's commands to their
// parents and binds their flags. The root's own step comes last. The steps of
// one group run in this order when the group is built, so a command line
// builds only the group it reaches.
const std::vector<StartupStep>& RegistrationSteps();

}  // namespace commands
