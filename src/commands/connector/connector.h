// The `connector` group: the connector types the server offers (the cnId
// that `account test` and `account create` take) and one connector's record.
#pragma once

#include <string_view>

#include "base/error.h"
#include "commands/env.h"

namespace commands {

struct Program;

// Registration step "connector": the group with list and get, under the root.
void registerConnectorCommands(Program& p);

base::Result<void> runConnectorList(Env& env);
base::Result<void> runConnectorGet(Env& env, std::string_view cnId);

}  // namespace commands
