// The `connector` group: the connector types the server offers (the cnId
// that `account test` and `account create` take) and one connector's record.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"
#include "cli/command.h"
#include "commands/env.h"

namespace commands {

struct Program;

// The group record, with its texts only.
std::unique_ptr<cli::Command> newConnectorCmd();

// Registration step "connector": list and get under `connector`.
void registerConnectorCommands(Program& p);

base::Result<void> runConnectorList(Env& env);
base::Result<void> runConnectorGet(Env& env, std::string_view cnId);

}  // namespace commands
