/*
 * Runs one command line against a command tree. Execute puts the default commands into the tree,
 * FindCommand walks down from the root one word at a time, and RunCommand parses the flags, checks
 * the arguments and calls the handler. The search comes before flag parsing, so it tells command
 * words from flag values by the flags of the command reached so far. Flags met on the way stay in
 * `rest`, which RunCommand then parses in full. FindCommand and RunCommand only return their
 * errors; Execute prints them.
 */
#include "cli/execute.h"

#include <algorithm>
#include <chrono>
#include <ostream>

#include "base/fmt.h"
#include "cli/completion.h"

namespace cli {
namespace {

bool TakesValue(const Flag* f) { return !f || f->Type() != FlagType::kBool; }

// Whether the flag word `s` takes the next word as its value when the
// command is searched for: a long flag without "=" or a lone shorthand,
// unless it is a known bool. An unknown flag is taken to have a value.
bool ConsumesNext(const std::string& s, const Command& cmd) {
  if (s.find('=') != std::string::npos) return false;
  if (s.starts_with("--")) return TakesValue(cmd.LookupFlag(s.substr(2)));
  if (s.size() == 2 && s[0] == '-') {
    for (Flag* f : cmd.AllFlags())
      if (f->Shorthand() == s.substr(1)) return TakesValue(f);
    return true;
  }
  // A group such as "-n5" carries its value itself, so the word after it still counts as a command
  // word.
  return false;
}

// The positions in `args` of the command words: neither flags nor the
// values those flags take, and nothing after "--".
std::vector<std::size_t> WordPositions(const Args& args, const Command& cmd) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") break;
    if (s.starts_with("-")) {
      if (ConsumesNext(s, cmd)) ++i;
      continue;
    }
    positions.push_back(i);
  }
  return positions;
}

// `args` without the first occurrence of the command word `word`.
Args WithoutWord(const Args& args, const std::string& word, const Command& cmd) {
  // Going by position keeps a flag value that equals the word: with a string flag `name`,
  // {"--name", "get", "get"} loses its last entry, not the middle one.
  for (std::size_t i : WordPositions(args, cmd)) {
    if (args[i] == word) {
      Args out(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(i));
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      return out;
    }
  }
  return args;
}

std::string SuggestionBlock(Command& root, const std::string& typed) {
  if (root.suggestionDistance <= 0) root.suggestionDistance = 2;
  std::vector<std::string> suggestions = root.SuggestionsFor(typed);
  if (suggestions.empty()) return "";
  std::string out = "\n\nDid you mean this?\n";
  for (const std::string& s : suggestions) out += base::Format("\t%v\n", s);
  return out;
}

// Walks the subtree; a command whose children are pending passes this same step to
// AddChildrenLater instead of being walked now. An existing `help` flag is kept, and -h is left
// out when another flag holds it.
void AddHelpFlags(Command& cmd) {
  if (cmd.ChildrenPending()) {
    cmd.AddChildrenLater([](Command& c) { AddHelpFlags(c); });
    return;
  }
  if (!cmd.LookupFlag("help")) {
    bool shorthandFree = true;
    for (Flag* f : cmd.AllFlags())
      if (f->Shorthand() == "h") shorthandFree = false;
    cmd.Flags().Bool("help", shorthandFree ? "h" : "", false, "help for " + cmd.Name());
  }
  for (Command* c : cmd.Children()) AddHelpFlags(*c);
}

void PrintHelp(Command& cmd) { cmd.OutOrStdout() << cmd.HelpText(); }

base::Result<void> RequiredFlags(const Command& cmd) {
  std::vector<std::string> missing;
  for (Flag* f : cmd.AllFlags())
    if (f->Required() && !f->Changed()) missing.push_back(f->Name());
  if (missing.empty()) return {};
  std::sort(missing.begin(), missing.end());
  std::string names;
  // The format string gives the outer quotes and the separator the inner ones, so a and b read
  // "a", "b".
  for (std::size_t i = 0; i < missing.size(); ++i) names += (i ? "\", \"" : "") + missing[i];
  return base::Fail(base::Errorf("required flag(s) \"%s\" not set", names));
}

// Steps 4 to 9 for the command found.
base::Result<void> RunCommand(Command& cmd, const Args& rest) {
  if (!cmd.deprecated.empty())
    cmd.ErrOrStderr() << base::Format("Command %q is deprecated, %s\n", cmd.Name(), cmd.deprecated);
  // With flag parsing disabled the handler gets `rest` as it is, flags included.
  Args positional = rest;
  if (!cmd.disableFlagParsing) {
    auto parsed = FlagParser(cmd.AllFlags()).Parse(rest);
    if (!parsed) return base::Fail(parsed.error());
    positional = std::move(*parsed);
    // Help is answered before the validator and the required flags, so it works on an incomplete
    // command line; a flag that fails to parse still wins over it.
    if (cmd.GetBool("help")) {
      PrintHelp(cmd);
      return {};
    }
  }
  if (!cmd.Runnable()) {
    PrintHelp(cmd);
    return {};
  }
  if (cmd.args)
    if (auto r = cmd.args(cmd, positional); !r) return r;
  // Only the nearest hook runs, the command's own first, and it receives `cmd` even when an
  // ancestor defines it.
  for (Command* p = &cmd; p; p = p->Parent()) {
    if (p->persistentPreRun) {
      p->persistentPreRun(cmd, positional);
      break;
    }
  }
  // Checked after the hook, so a flag the hook sets through Flag::Set counts as given.
  if (!cmd.disableFlagParsing)
    if (auto r = RequiredFlags(cmd); !r) return r;
  if (cmd.runE) return cmd.runE(cmd, positional);
  cmd.run(cmd, positional);
  return {};
}

Command& AddHelpCommand(Command& root) {
  for (Command* c : root.Children())
    if (c->IsHelpCommand()) return *c;
  auto help = std::make_unique<Command>("help [command]", "Help about any command");
  help->longText = "Help shows the help of any command.\nType " + root.Name() +
                   " help followed by the command's words for its details.";
  help->MarkHelpCommand();
  help->run = [](Command& self, const Args& args) {
    Command& top = self.Root();
    FindResult found = FindCommand(top, args);
    if (!found.command || !found.result) {
      std::string words;
      for (std::size_t i = 0; i < args.size(); ++i) words += (i ? " " : "") + args[i];
      self.ErrOrStderr() << base::Format("Unknown help topic %q\n", words) << top.UsageText();
      return;
    }
    AddHelpFlags(*found.command);
    PrintHelp(*found.command);
  };
  help->completeArgs = [](Command& self, const Args& args, std::string_view toComplete) {
    std::vector<std::string> out;
    Command* target = self.Root().Find(args);
    if (!target) return out;
    for (Command* c : target->ListedChildren())
      if ((c->IsAvailable() || c->IsHelpCommand()) && c->Name().starts_with(toComplete))
        out.push_back(c->Name() + "\t" + c->shortText);
    return out;
  };
  return root.AddCommand(std::move(help));
}

}  // namespace

Args StripFlags(const Args& args, const Command& cmd) {
  Args words;
  for (std::size_t i : WordPositions(args, cmd))
    if (!args[i].empty()) words.push_back(args[i]);
  return words;
}

FindResult FindCommand(Command& root, const Args& args) {
  Command* cmd = &root;
  Args rest = args;
  while (true) {
    Args words = StripFlags(rest, *cmd);
    if (words.empty()) break;
    Command* next = cmd->FindChild(words[0]);
    if (!next) break;
    // Must use the flags of the old `cmd`, the ones `words` was built with, so this comes before
    // the descent. For {"--verbose", "get", "pods"} with a bool `verbose` and a child `get`,
    // `rest` becomes {"--verbose", "pods"}.
    rest = WithoutWord(rest, words[0], *cmd);
    cmd = next;
  }
  FindResult out{cmd, rest, {}};
  // Below the root, or with a validator, leftover words are no error here; they go on as
  // positional arguments.
  if (!cmd->args && cmd->HasChildren() && !cmd->Parent()) {
    Args words = StripFlags(rest, *cmd);
    if (!words.empty())
      out.result = base::Fail(base::Errorf("unknown command %q for %q%s", words[0], cmd->CommandPath(),
                                           SuggestionBlock(*cmd, words[0])));
  }
  return out;
}

void AddDefaultCommands(Command& root) {
  AddHelpCommand(root);
  AddCompletionCommands(root);
  // Last, so the two commands added above get the flag as well.
  AddHelpFlags(root);
}

ExecuteResult Execute(Command& root, const Args& args, const Platform& platform) {
  if (platform.parentExecutableName && platform.parentExecutableName() == "explorer.exe") {
    // Flushed so that the notice shows before the wait; without a clock there is no wait.
    root.ErrOrStderr() << kDesktopNotice << std::flush;
    if (platform.clock) platform.clock->Sleep(std::chrono::seconds(5));
    return {&root, base::Fail(base::NewError("started from the desktop")), true};
  }

  AddDefaultCommands(root);

  FindResult found = FindCommand(root, args);
  if (!found.result) {
    Command& c = *found.command;
    // A failed search prints a one-line hint instead of the usage text, and silenceUsage has no
    // part in it.
    if (!c.silenceErrors && !root.silenceErrors)
      c.ErrOrStderr() << "Error: " << found.result.error().Text() << "\n"
                      << base::Format("Run '%v --help' for usage.\n", c.CommandPath());
    return {&c, found.result, false};
  }

  Command& cmd = *found.command;
  base::Result<void> result = RunCommand(cmd, found.rest);
  if (!result) {
    std::ostream& err = cmd.ErrOrStderr();
    if (!cmd.silenceErrors && !root.silenceErrors) err << "Error: " << result.error().Text() << "\n";
    if (!cmd.silenceUsage && !root.silenceUsage) err << cmd.UsageText() << "\n";
  }
  return {&cmd, result, false};
}

}  // namespace cli
