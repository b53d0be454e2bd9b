/*
 * Checks command arguments before a handler runs. A table maps command paths to a count rule and
 * an optional ID label; MakeValidator turns an entry into a function, and AttachValidators walks
 * the tree and stores it on the command. Groups whose children are not built yet get the rest of
 * the walk queued, so their validators are stored when the group is filled.
 */
#include "commands/validators.h"


#include "base/pathid.h"
#include "cli/args.h"

namespace commands {

// The one ID check shared by the validators below and by handlers that check an argument
// themselves, such as runFormUpdate.
base::Result<void> validateURLPathID(std::string_view label, std::string_view value) {
  return base::CheckPathSegment(label, value);
}

// Needs 0 <= position < n: the count is checked first, which makes the index valid. With n = 2 and
// position 0, as for "dataset append-data", the first word is checked as an ID and the second is
// left to the handler.
cli::ArgsValidator exactArgsWithID(int n, std::string label, int position) {
  cli::ArgsValidator count = cli::ExactArgs(n);
  return [count, label = std::move(label), position](const cli::Command& cmd,
                                                     const cli::Args& args) -> base::Result<void> {
    if (auto r = count(cmd, args); !r) return r;
    return validateURLPathID(label, args[static_cast<std::size_t>(position)]);
  };
}

// Checks the count, then each argument in order, and returns the first failure. With min = 1,
// three IDs give three checks and no arguments fail on the count.
cli::ArgsValidator allArgsAsIDs(int min, std::string label) {
  cli::ArgsValidator count = cli::MinimumNArgs(min);
  return [count, label = std::move(label)](const cli::Command& cmd, const cli::Args& args) -> base::Result<void> {
    if (auto r = count(cmd, args); !r) return r;
    for (const std::string& a : args)
      if (auto r = validateURLPathID(label, a); !r) return r;
    return {};
  };
}

// Paths are the command names below the root joined by spaces, unlike the dotted form of
// CommandPath. An empty label means that only the count is checked. The table is static because
// lookups return pointers into it and queued walks keep references to its entries.
const std::vector<ValidatorEntry>& ValidatorTable() {
  using K = ValidatorEntry::Kind;
  static const std::vector<ValidatorEntry> table = {
      {"form preview", K::kExact, 1, ""},
      {"form validate", K::kExact, 1, ""},
      {"account list", K::kAtMost, 1, ""},
      {"account get", K::kExact, 1, "acId"},
      {"account schemas", K::kExact, 1, "acId"},
      {"account tables", K::kExact, 1, "acId"},
      {"account columns", K::kExact, 1, "acId"},
      {"account test", K::kExact, 1, "cnId"},
      {"account create", K::kExact, 1, "cnId"},
      {"account preview", K::kExact, 1, "acId"},
      {"account refresh", K::kExact, 1, "acId"},
      {"account rename", K::kExact, 1, "acId"},
      {"account delete", K::kExact, 1, "acId"},
      {"account update", K::kExact, 1, "acId"},
      {"connector get", K::kExact, 1, "cnId"},
      {"dataset list", K::kAtMost, 1, ""},
      {"dataset get", K::kExact, 1, "dsId"},
      {"dataset fields", K::kExact, 1, "dsId"},
      {"dataset rename", K::kExact, 1, "dsId"},
      {"dataset alias", K::kExact, 1, "dsId"},
      {"dataset move", K::kExact, 1, "dsId"},
      {"dataset delete", K::kExact, 1, "dsId"},
      {"dataset save-as", K::kExact, 1, "dsId"},
      {"dataset cards", K::kExact, 1, "dsId"},
      {"dataset update-setting", K::kExact, 1, "dsId"},
      {"dataset refresh", K::kExact, 1, "dsId"},
      {"dataset calc-field add", K::kExact, 1, "dsId"},
      {"dataset calc-field update", K::kExact, 1, "dsId"},
      {"dataset calc-field delete", K::kExact, 1, "dsId"},
      {"dataset replace-data", K::kExact, 2, "dsId"},
      {"dataset append-data", K::kExact, 2, "dsId"},
      {"dataset calc-field apply", K::kExact, 1, "dsId"},
      {"dataset calc-field batch-add", K::kExact, 1, "dsId"},
      {"dataset clear-data", K::kExact, 1, "dsId"},
      {"dataset create-form", K::kAllIDs, 1, "fmId"},
      {"dataset permission get", K::kExact, 1, "dsId"},
      {"dataset primary-key set", K::kExact, 1, "dsId"},
      {"dataset primary-key clear", K::kExact, 1, "dsId"},
      {"dataset schedule", K::kExact, 1, "dsId"},
      {"dataset sync-schema plan", K::kExact, 1, "dsId"},
      {"dataset sync-schema apply", K::kExact, 1, "dsId"},
      {"dataset update-fields", K::kExact, 1, "dsId"},
      {"dir rename", K::kExact, 1, "dirId"},
      {"dir delete", K::kExact, 1, "dirId"},
      {"form create", K::kExact, 1, ""},
      {"form list", K::kAtMost, 1, ""},
      {"form get", K::kExact, 1, "fmId"},
      {"form export", K::kExact, 1, "fmId"},
      {"form update", K::kExact, 2, ""},
      {"form rename", K::kExact, 1, "fmId"},
      {"form folder rename", K::kExact, 1, "folderId"},
      {"form folder move", K::kExact, 1, "folderId"},
      {"form folder delete", K::kExact, 1, "folderId"},
      {"form move", K::kAllIDs, 1, "fmId"},
  };
  return table;
}

// Matches the whole path exactly, so a group name or a dotted path finds nothing and gives null.
const ValidatorEntry* FindValidatorEntry(std::string_view commandPath) {
  for (const ValidatorEntry& entry : ValidatorTable())
    if (commandPath == entry.command) return &entry;
  return nullptr;
}

cli::ArgsValidator MakeValidator(const ValidatorEntry& entry) {
  const std::string label = entry.label;
  switch (entry.kind) {
    case ValidatorEntry::Kind::kExact:
      // IDs under this kind are in the first position, hence the 0; the label alone decides
      // whether there is one to check.
      return label.empty() ? cli::ExactArgs(entry.count) : exactArgsWithID(entry.count, label, 0);
    case ValidatorEntry::Kind::kAtMost:
      return cli::MaximumNArgs(entry.count);
    case ValidatorEntry::Kind::kAllIDs:
      return allArgsAsIDs(entry.count, label);
  }
  // Reached only by a kind outside the three cases; the result is then an empty validator.
  return nullptr;
}

namespace {

// Follows the words of `path` from `cmd`; below a command whose children are
// not built yet the rest of the way waits for them. True when stored now.
bool attachAlong(cli::Command& cmd, std::string_view path, const ValidatorEntry& entry) {
  // For "dataset calc-field add" the walk finds "dataset" and keeps "calc-field add". If that
  // group is still pending, the remainder is queued on it and the same function continues from
  // there.
  cli::Command* at = &cmd;
  while (!path.empty()) {
    if (at->ChildrenPending()) {
      // Both captures outlive the wait: path is a view of the entry's command text, and the entry
      // belongs to the static table.
      at->AddChildrenLater([path, &entry](cli::Command& c) { attachAlong(c, path, entry); });
      return false;
    }
    const std::size_t space = path.find(' ');
    at = at->FindChild(path.substr(0, space));
    // A path that names no existing command is skipped without an error, so a misspelt table entry
    // shows up only as a missing check.
    if (!at) return false;
    // After the last word no space is found; the path becomes empty and ends the loop at the
    // target command.
    path = space == std::string_view::npos ? std::string_view() : path.substr(space + 1);
  }
  // Overwrites a validator that the command's own builder may have set, so for listed commands the
  // table decides.
  at->args = MakeValidator(entry);
  return true;
}

}  // namespace

// Counts only validators stored during this call. Queued ones are not added later, so the result
// can be lower than the number of entries that finally take effect.
int AttachValidators(cli::Command& root) {
  int stored = 0;
  for (const ValidatorEntry& entry : ValidatorTable())
    if (attachAlong(root, entry.command, entry)) ++stored;
  return stored;
}

}  // namespace commands
