// What every command handler is handed: its output streams, a way to get a
// bridge client, the clock and the global flags. Handlers are written as
// `base::Result<void> runX(Env&, ...)` so tests run them without a process.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "clifetch/client.h"

namespace commands {

// The root's persistent flags.
struct GlobalFlags {
  bool raw = false;              // --raw: print the response text as it came
  std::string format = "auto";   // --format/-f: tabular output form
  bool verbose = false;          // --verbose/-v: diagnostic lines
};

using ClientFactory = std::function<base::Result<std::shared_ptr<clifetch::APIClient>>()>;

struct Env {
  std::ostream& out;
  std::ostream& err;
  ClientFactory client;  // a new client per call; the program's runs the sibling
  base::Clock& clock;
  GlobalFlags flags;
};

}  // namespace commands
