// Generated help and usage texts.
#include <algorithm>

#include "cli/command.h"

namespace cli {
namespace {

// Only spaces, tabs, newlines and carriage returns at the end are removed; an empty or all-blank
// string comes back empty.
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string PadRight(const std::string& s, std::size_t width) {
  // The size test comes first because width - s.size() is unsigned and would wrap to a huge count
  // for a longer string.
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// A backquoted word in the usage text names the value ("--file `path`").
void SplitUsage(const Flag& f, std::string& valueName, std::string& usage) {
  usage = f.Usage();
  valueName = f.TypeName();
  std::size_t open = usage.find('`');
  // With fewer than two backquotes, the usage text stays as written and the type word serves as
  // the value name.
  if (open == std::string::npos) return;
  std::size_t close = usage.find('`', open + 1);
  if (close == std::string::npos) return;
  // The name must be cut out before usage is overwritten on the next statement. For "write to
  // `path` now", valueName becomes "path" and usage becomes "write to path now".
  valueName = usage.substr(open + 1, close - open - 1);
  usage = usage.substr(0, open) + valueName + usage.substr(close + 1);
}

// One line per visible flag, sorted by name, help texts aligned.
std::string FlagUsages(std::vector<Flag*> flags) {
  // The vector was passed by value, so sorting leaves the caller's order alone.
  std::sort(flags.begin(), flags.end(), [](Flag* a, Flag* b) { return a->Name() < b->Name(); });
  struct Line {
    std::string left, right;
  };
  std::vector<Line> lines;
  std::size_t width = 0;
  for (Flag* f : flags) {
    if (f->Hidden()) continue;
    std::string valueName, usage;
    SplitUsage(*f, valueName, usage);
    // Both prefixes take eight columns when the shorthand is one letter: six spaces plus "--", or
    // "  -", the letter and ", --". Long names therefore start in the same column.
    std::string left = f->Shorthand().empty() ? "      --" : "  -" + f->Shorthand() + ", --";
    left += f->Name();
    if (!valueName.empty()) left += " " + valueName;
    std::string right = usage;
    if (std::string d = f->DefaultText(); !d.empty()) right += " (default " + d + ")";
    // Hidden flags were skipped above, so they cannot widen the column. The size has to be read
    // before left is moved into the line.
    width = std::max(width, left.size());
    lines.push_back({std::move(left), std::move(right)});
  }
  std::string out;
  for (const Line& l : lines) {
    std::string right = l.right;
    // Continuation lines of a multi-line help text line up with the first.
    std::string indent = "\n" + std::string(width + 3, ' ');
    // The indent is the left column plus the three separating spaces added below. Stepping by the
    // whole indent passes the newline it begins with; otherwise find would hit that newline again
    // and the loop would not end.
    for (std::size_t pos = 0; (pos = right.find('\n', pos)) != std::string::npos; pos += indent.size())
      right.replace(pos, 1, indent);
    // Trimming removes the padding left behind when a flag has no help text.
    out += TrimRight(PadRight(l.left, width) + "   " + right) + "\n";
  }
  return out;
}

bool AnyVisible(const std::vector<Flag*>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](Flag* f) { return !f->Hidden(); });
}

}  // namespace

std::string Command::UsageText() const {
  // Each section opens with its own line breaks and ends without one, which is why TrimRight is
  // applied to the example and flag blocks and a single newline closes the text.
  std::string out = "Usage:";
  if (Runnable()) out += "\n  " + UseLine();
  if (HasAvailableChildren()) out += "\n  " + CommandPath() + " [command]";

  if (!aliases.empty()) {
    out += "\n\nAliases:\n  " + Name();
    for (const std::string& a : aliases) out += ", " + a;
  }
  if (!example.empty()) out += "\n\nExamples:\n" + TrimRight(example);

  if (HasAvailableChildren()) {
    std::vector<Command*> listed;
    std::size_t width = 11;
    for (Command* c : ListedChildren()) {
      // The help command is listed even when IsAvailable rejects it.
      if (!c->IsAvailable() && !c->IsHelpCommand()) continue;
      listed.push_back(c);
      width = std::max(width, c->Name().size());
    }
    out += "\n\nAvailable Commands:";
    for (Command* c : listed) out += "\n  " + PadRight(c->Name(), width) + " " + c->shortText;
  }

  std::vector<Flag*> local = LocalFlags(), inherited = InheritedFlags();
  // The visibility test keeps the heading from appearing above an empty block when each flag is
  // hidden.
  if (AnyVisible(local)) out += "\n\nFlags:\n" + TrimRight(FlagUsages(local));
  if (AnyVisible(inherited)) out += "\n\nGlobal Flags:\n" + TrimRight(FlagUsages(inherited));

  if (HasAvailableChildren())
    out += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  return out + "\n";
}

std::string Command::HelpText() const {
  std::string text = TrimRight(longText.empty() ? shortText : longText);
  std::string out;
  if (!text.empty()) out = text + "\n\n";
  if (Runnable() || HasChildren()) out += UsageText();
  return out;
}

}  // namespace cli
