// The order in which the command package sets itself up at program start.
#pragma once

#include <vector>

namespace commands {

struct Program;

struct StartupStep {
  const char* name;
  void (*run)(Program&);
};

// Package tables that handlers read (built once, before any command record).
const std::vector<StartupStep>& PackageTableSteps();

// One step per command source file: it attaches the file's commands to their
// parents and binds their flags. The root's own step comes last.
const std::vector<StartupStep>& RegistrationSteps();

}  // namespace commands
