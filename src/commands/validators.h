// Positional-argument validators of the command tree, and the check that an
// ID can stand as one segment of a request path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

namespace commands {

// Refuses an ID that is blank ("%s 不能为空"), padded with white space
// ("%s 不能包含首尾空白字符"), or that could leave its path segment: any of
// "/?&#%" or the whole values "." and ".." ("%s 包含非法字符"). `label`
// names the ID in the message. Handlers use it on IDs from flags, lists and
// server responses before putting them into a path.
base::Result<void> validateURLPathID(std::string_view label, std::string_view value);

// Exactly `n` arguments, then the one at `position` checked as `label`.
cli::ArgsValidator exactArgsWithID(int n, std::string label, int position);
// At least `min` arguments, each checked as `label`; the first failure wins.
cli::ArgsValidator allArgsAsIDs(int min, std::string label);

// Which validator each command carries, by command path below the root.
struct ValidatorEntry {
  enum class Kind { kExact, kAtMost, kAllIDs };
  const char* command;  // "dataset get"
  Kind kind;
  int count;
  const char* label;  // empty: the count check alone
};

// The table in start-up order.
const std::vector<ValidatorEntry>& ValidatorTable();
const ValidatorEntry* FindValidatorEntry(std::string_view commandPath);
cli::ArgsValidator MakeValidator(const ValidatorEntry& entry);

// Stores the validator of every table entry whose command exists under
// `root`; returns how many were stored at once (below a group whose
// subcommands are not built yet, the validator is stored when they are). Commands outside the table keep what
// their own record says (e.g. cli::NoArgs() for form folder tree, status and
// create; dataset import's own validator).
int AttachValidators(cli::Command& root);

}  // namespace commands
