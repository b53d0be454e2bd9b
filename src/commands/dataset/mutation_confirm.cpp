/*
 * Decides from two flags whether a data write may go ahead, a dry run outranking consent.
 */
#include "commands/dataset/mutation_confirm.h"

#include "base/fmt.h"

namespace commands {

const base::Error& errMutationNotConfirmed() {
  static const base::Error err =
      base::NewError("未执行写操作：请把上方执行计划交给用户确认，用户明确同意后追加 --yes 执行");
  return err;
}

base::Result<bool> confirmDataMutation(std::ostream& out, bool dryRun, bool yes, std::string_view action) {
  if (dryRun) {
    out << base::Format("\n未执行任何写操作。去掉 --dry-run 并在用户确认后追加 --yes 以实际%s。\n", action);
    // False comes back as a success, so callers must test the value as well as the result.
    return false;
  }
  if (yes) return true;
  out << base::Format("\n未执行%s，等待用户确认。\n", action);
  return base::Fail(errMutationNotConfirmed());
}

}  // namespace commands
