// A command record of the command tree: texts, flags, argument validator,
// handler and children. Parents own their children.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/flags.h"

namespace cli {

class Command;
using Args = std::vector<std::string>;

// Checks the positional arguments before the command runs.
using ArgsValidator = std::function<base::Result<void>(const Command&, const Args&)>;
using Run = std::function<void(Command&, const Args&)>;
using RunE = std::function<base::Result<void>(Command&, const Args&)>;
using Hook = std::function<void(Command&, const Args&)>;
// Shell-completion candidates for the next positional argument, as
// "value" or "value\tdescription".
using ArgCompleter = std::function<std::vector<std::string>(Command&, const Args&, std::string_view toComplete)>;

class Command {
 public:
  Command() = default;
  Command(std::string use, std::string shortText) : use(std::move(use)), shortText(std::move(shortText)) {}
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // The record. The first word of `use` is the command's name.
  std::string use;
  std::string shortText;
  std::string longText;
  std::string example;
  std::vector<std::string> aliases;
  std::vector<std::string> suggestFor;  // extra words that suggest this command
  std::string deprecated;               // non-empty: the command is deprecated, this says why
  bool hidden = false;
  ArgsValidator args;  // none: any positional arguments are accepted
  Run run;
  RunE runE;
  Hook persistentPreRun;  // runs for this command and every command below it
  bool silenceUsage = false;
  bool silenceErrors = false;
  int suggestionDistance = 0;  // edit distance within which a typed word suggests a child
  bool sortChildren = true;    // help lists children by name
  bool disableFlagParsing = false;  // all arguments reach the handler as they are
  std::vector<std::string> validArgs;  // completion candidates for positional arguments
  ArgCompleter completeArgs;

  std::string Name() const;
  std::string_view NameView() const;  // the same, as a view of `use`
  bool HasAlias(std::string_view word) const;
  bool Runnable() const { return static_cast<bool>(run) || static_cast<bool>(runE); }

  // Tree.
  Command& AddCommand(std::unique_ptr<Command> child);
  // Makes a child from a use line and short text and returns it.
  Command& AddCommand(std::string use, std::string shortText);
  std::unique_ptr<Command> RemoveCommand(Command& child);
  Command* Parent() const { return parent_; }
  Command& Root();
  const Command& Root() const;
  // The children in their current order.
  std::vector<Command*> Children() const;
  // The children as help lists them: by name when sortChildren is on.
  std::vector<Command*> ListedChildren() const;
  bool HasChildren() const { return !children_.empty() || !pending_.empty(); }
  // Sorts the children by name (byte-wise), once.
  void SortChildren();
  bool ChildrenSorted() const { return childrenSorted_; }
  // The child whose name or alias is exactly `word`, or null.
  Command* FindChild(std::string_view word) const;

  // Children built on first need: a step added here runs once, after the
  // steps added before it, when anything first looks at this command's
  // children or flags. A group whose subcommands nobody reaches is then
  // never built. Walks over the tree add themselves as such a step where
  // they meet a command still waiting.
  void AddChildrenLater(std::function<void(Command&)> step);
  bool ChildrenPending() const { return !pending_.empty() && !building_; }
  void BuildChildren() const;
  // The command reached by `path` (child names) from this one, or null.
  Command* Find(const std::vector<std::string>& path);

  // Offered in listings and suggestions: not hidden, not deprecated, not the
  // help command, and runnable or with such a child.
  bool IsAvailable() const;
  bool HasAvailableChildren() const;
  bool IsHelpCommand() const { return isHelp_; }
  void MarkHelpCommand() { isHelp_ = true; }

  // "vexods dataset get": the names from the root down.
  std::string CommandPath() const;
  // The command path of the parent and this command's use line, with
  // " [flags]" when it has flags.
  std::string UseLine() const;
  // Names of available children that `typed` is near to (see suggestionDistance)
  // or a prefix of, ignoring case; plus children that list it in suggestFor.
  std::vector<std::string> SuggestionsFor(std::string_view typed) const;

  // Flags.
  FlagSet& Flags() {  // this command's own
    BuildChildren();
    return flags_;
  }
  FlagSet& PersistentFlags() {  // own, inherited below
    BuildChildren();
    return persistentFlags_;
  }
  const FlagSet& Flags() const {
    BuildChildren();
    return flags_;
  }
  const FlagSet& PersistentFlags() const {
    BuildChildren();
    return persistentFlags_;
  }
  // Own flags, own persistent flags, then the ancestors' persistent flags
  // (nearest first); a name defined nearer hides one further up.
  std::vector<Flag*> AllFlags() const;
  std::vector<Flag*> LocalFlags() const;      // own and own persistent
  std::vector<Flag*> InheritedFlags() const;  // from ancestors
  Flag* LookupFlag(std::string_view name) const;
  // Reads by name among AllFlags; an unknown name reads as the zero value.
  bool Changed(std::string_view name) const;
  bool GetBool(std::string_view name) const;
  std::string GetString(std::string_view name) const;
  std::int64_t GetInt(std::string_view name) const;
  double GetFloat64(std::string_view name) const;
  std::vector<std::string> GetStringList(std::string_view name) const;

  // Output: the nearest stream set on this command or an ancestor, else the
  // process's standard output or error.
  void SetOut(std::ostream* out) { out_ = out; }
  void SetErr(std::ostream* err) { err_ = err; }
  std::ostream& OutOrStdout() const;
  std::ostream& ErrOrStderr() const;

  // Generated texts.
  std::string HelpText() const;
  std::string UsageText() const;

 private:
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<std::function<void(Command&)>> pending_;
  bool building_ = false;
  bool childrenSorted_ = false;
  bool isHelp_ = false;
  FlagSet flags_;
  FlagSet persistentFlags_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
};

// Case-insensitive (ASCII) byte-wise Levenshtein distance.
int EditDistance(std::string_view a, std::string_view b);

}  // namespace cli
