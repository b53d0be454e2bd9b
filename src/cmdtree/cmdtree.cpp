/*
 * Walks a command tree depth first and sets a fallback handler on each group that has none of its
 * own. When run, that handler prints help or fails with the unknown word and suggestions.
 */
#include "cmdtree/cmdtree.h"

#include <ostream>

#include "base/fmt.h"

namespace cmdtree {

void RejectUnknownSubcommands(cli::Command& cmd) {
  // A command with pending children counts as a group at once, and the walk below it is handed to
  // AddChildrenLater.
  if (cmd.ChildrenPending()) {
    cmd.AddChildrenLater([](cli::Command& c) { RejectUnknownSubcommands(c); });
    if (!cmd.Runnable()) cmd.runE = groupFallbackRunE;
    return;
  }
  if (cmd.sortChildren && !cmd.ChildrenSorted()) cmd.SortChildren();
  for (cli::Command* child : cmd.Children()) RejectUnknownSubcommands(*child);
  if (cmd.HasChildren() && !cmd.Runnable()) cmd.runE = groupFallbackRunE;
}

base::Result<void> groupFallbackRunE(cli::Command& cmd, const cli::Args& args) {
  if (args.empty()) {
    cmd.OutOrStdout() << cmd.HelpText();
    return {};
  }
  std::string text = base::Format("unknown command %q for %q", args[0], cmd.CommandPath());
  std::vector<std::string> suggestions = cmd.SuggestionsFor(args[0]);
  if (!suggestions.empty()) {
    text += "\n\nDid you mean this?\n\t";
    for (std::size_t i = 0; i < suggestions.size(); ++i) text += (i ? "\n\t" : "") + suggestions[i];
  }
  return base::Fail(base::Errorf("%s\nRun '%s --help' for usage.", text, cmd.CommandPath()));
}

}  // namespace cmdtree
