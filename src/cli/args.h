// Positional-argument count checks, ready to store as a command's validator.
#pragma once

#include "cli/command.h"

namespace cli {

// Fails on any positional argument: "unknown command %q for %q".
ArgsValidator NoArgs();
ArgsValidator ArbitraryArgs();
// "accepts %d arg(s), received %d"
ArgsValidator ExactArgs(int n);
// "accepts at most %d arg(s), received %d"
ArgsValidator MaximumNArgs(int n);
// "requires at least %d arg(s), only received %d"
ArgsValidator MinimumNArgs(int n);

}  // namespace cli
