/*
 * Makes the argument count checks that commands store. The factories taking a limit copy it into
 * the returned lambda, so the check does not depend on the factory call any longer. Success is an
 * empty result, failure an error naming the counts or, for NoArgs, the first unexpected word.
 */
#include "cli/args.h"

#include "base/fmt.h"

namespace cli {

ArgsValidator NoArgs() {
  return [](const Command& cmd, const Args& args) -> base::Result<void> {
    if (!args.empty()) return base::Fail(base::Errorf("unknown command %q for %q", args[0], cmd.CommandPath()));
    return {};
  };
}

ArgsValidator ArbitraryArgs() {
  return [](const Command&, const Args&) -> base::Result<void> { return {}; };
}

ArgsValidator ExactArgs(int n) {
  return [n](const Command&, const Args& args) -> base::Result<void> {
    // The cast keeps the comparison signed; compared as unsigned, a negative n would turn into a
    // huge number.
    if (static_cast<int>(args.size()) != n)
      return base::Fail(base::Errorf("accepts %d arg(s), received %d", n, args.size()));
    return {};
  };
}

ArgsValidator MaximumNArgs(int n) {
  return [n](const Command&, const Args& args) -> base::Result<void> {
    if (static_cast<int>(args.size()) > n)
      return base::Fail(base::Errorf("accepts at most %d arg(s), received %d", n, args.size()));
    return {};
  };
}

ArgsValidator MinimumNArgs(int n) {
  return [n](const Command&, const Args& args) -> base::Result<void> {
    if (static_cast<int>(args.size()) < n)
      return base::Fail(base::Errorf("requires at least %d arg(s), only received %d", n, args.size()));
    return {};
  };
}

}  // namespace cli
