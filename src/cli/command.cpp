/*
 * Keeps the command tree: it finds children, resolves flags and output streams through the
 * ancestors and suggests names for a mistyped word. Children can be built on demand: steps queued
 * by AddChildrenLater wait until BuildChildren runs them, which the methods here do before reading
 * the command's own children or flags. Ownership runs down through children_ and parent_ points
 * back up, so AddCommand and RemoveCommand change both together. Flag and stream lookups start at
 * the command and climb, and the nearest match wins.
 */
#include "cli/command.h"

#include <algorithm>
#include <iostream>

namespace cli {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

}  // namespace

// Keeps two rows of the distance table: prev[j] is the distance between the first i-1 bytes of x
// and the first j bytes of y. Swapped letters cost two edits, so "get" and "gte" are 2 apart.
int EditDistance(std::string_view a, std::string_view b) {
  std::string x = LowerASCII(a), y = LowerASCII(b);
  std::vector<int> prev(y.size() + 1), cur(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) prev[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= x.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= y.size(); ++j) {
      int cost = x[i - 1] == y[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  // The swap has left the last finished row in prev; for an empty x it is still the starting row,
  // so the result is y's length.
  return prev[y.size()];
}

// For a use line "get <id>" this is "get"; a blank one gives an empty view. The view is good only
// as long as `use` is not changed.
std::string_view Command::NameView() const {
  const std::string_view u = use;
  std::size_t start = u.find_first_not_of(" \t\n");
  if (start == std::string_view::npos) return {};
  std::size_t end = u.find_first_of(" \t\n", start);
  return u.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::string Command::Name() const { return std::string(NameView()); }

bool Command::HasAlias(std::string_view word) const {
  return std::find(aliases.begin(), aliases.end(), word) != aliases.end();
}

void Command::AddChildrenLater(std::function<void(Command&)> step) { pending_.push_back(std::move(step)); }

void Command::BuildChildren() const {
  // building_ lets a step call AddCommand or Flags on this same command, which come back here,
  // without starting the queue again.
  if (pending_.empty() || building_) return;
  // Every command lives on the heap as a mutable object; only the lookups
  // that need the children are const.
  Command& self = const_cast<Command&>(*this);
  self.building_ = true;
  // The size is read anew on each round, because a step may queue more steps; those run in the
  // same pass.
  for (std::size_t i = 0; i < self.pending_.size(); ++i) {
    // Moved out before the call: a step that queues another can make pending_ reallocate, which
    // would destroy the function while it runs.
    std::function<void(Command&)> step = std::move(self.pending_[i]);
    step(self);
  }
  self.pending_.clear();
  self.building_ = false;
}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  // Waiting steps run first, so their children stand before this one. The child must not be null.
  BuildChildren();
  child->parent_ = this;
  children_.push_back(std::move(child));
  childrenSorted_ = false;
  // The reference survives later additions and sorting, since the vector moves only pointers, not
  // the commands.
  return *children_.back();
}

Command& Command::AddCommand(std::string use, std::string shortText) {
  return AddCommand(std::make_unique<Command>(std::move(use), std::move(shortText)));
}

// Looks for the child by address among the direct children only and hands its ownership to the
// caller; null when it is not there.
std::unique_ptr<Command> Command::RemoveCommand(Command& child) {
  BuildChildren();
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if (it->get() != &child) continue;
    std::unique_ptr<Command> out = std::move(*it);
    children_.erase(it);
    // The detached command is now its own root and no longer inherits flags or streams from here.
    out->parent_ = nullptr;
    return out;
  }
  return nullptr;
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

const Command& Command::Root() const {
  const Command* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

std::vector<Command*> Command::Children() const {
  BuildChildren();
  std::vector<Command*> out;
  out.reserve(children_.size());
  for (auto& c : children_) out.push_back(c.get());
  return out;
}

std::vector<Command*> Command::ListedChildren() const {
  std::vector<Command*> out = Children();
  // Sorts the returned list only, so children_ keeps its order.
  if (sortChildren)
    std::stable_sort(out.begin(), out.end(), [](Command* a, Command* b) { return a->NameView() < b->NameView(); });
  return out;
}

void Command::SortChildren() {
  BuildChildren();
  // AddCommand clears this mark, so a child added later is sorted in by the next call.
  if (childrenSorted_) return;
  std::stable_sort(children_.begin(), children_.end(),
                   [](const std::unique_ptr<Command>& a, const std::unique_ptr<Command>& b) {
                     return a->NameView() < b->NameView();
                   });
  childrenSorted_ = true;
}

Command* Command::FindChild(std::string_view word) const {
  BuildChildren();
  for (auto& c : children_)
    if (c->NameView() == word || c->HasAlias(word)) return c.get();
  return nullptr;
}

Command* Command::Find(const std::vector<std::string>& path) {
  // An empty path gives this command itself.
  Command* c = this;
  for (const std::string& word : path) {
    c = c->FindChild(word);
    if (!c) return nullptr;
  }
  return c;
}

bool Command::IsAvailable() const {
  if (!deprecated.empty() || hidden || isHelp_) return false;
  // Runnable is asked first, so a group with a handler of its own need not build its children for
  // this answer.
  return Runnable() || HasAvailableChildren();
}

bool Command::HasAvailableChildren() const {
  BuildChildren();
  for (auto& c : children_)
    if (c->IsAvailable()) return true;
  return false;
}

std::string Command::CommandPath() const {
  if (parent_) return parent_->CommandPath() + " " + Name();
  return Name();
}

std::string Command::UseLine() const {
  // Uses the whole use line for this command, so its argument placeholders stay, but only names
  // for the ancestors.
  std::string line = parent_ ? parent_->CommandPath() + " " + use : use;
  bool hasFlags = false;
  for (Flag* f : AllFlags())
    if (!f->Hidden()) hasFlags = true;
  // A use line that already contains "[flags]" keeps it where it stands.
  if (hasFlags && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::vector<std::string> Command::SuggestionsFor(std::string_view typed) const {
  BuildChildren();
  std::vector<std::string> out;
  const std::string lowerTyped = LowerASCII(typed);
  for (auto& c : children_) {
    if (!c->IsAvailable()) continue;
    const std::string name = c->Name();
    // With a suggestionDistance of 0, only a word that differs at most in case counts as near.
    bool near = EditDistance(typed, name) <= suggestionDistance;
    // An empty word is a prefix of every name, so it suggests all available children.
    bool prefix = LowerASCII(name).starts_with(lowerTyped);
    if (near || prefix) out.push_back(name);
    for (const std::string& s : c->suggestFor)
      if (LowerASCII(s) == lowerTyped) out.push_back(name);
  }
  return out;
}

std::vector<Flag*> Command::AllFlags() const {
  std::vector<Flag*> out = LocalFlags();
  std::vector<Flag*> inherited = InheritedFlags();
  out.insert(out.end(), inherited.begin(), inherited.end());
  return out;
}

std::vector<Flag*> Command::LocalFlags() const {
  BuildChildren();
  std::vector<Flag*> out;
  for (auto& f : flags_.All()) out.push_back(f.get());
  for (auto& f : persistentFlags_.All())
    if (!flags_.Lookup(f->Name())) out.push_back(f.get());
  return out;
}

std::vector<Flag*> Command::InheritedFlags() const {
  BuildChildren();
  std::vector<Flag*> out;
  // Checks this command's own flags and those collected so far; as the walk goes from the nearest
  // ancestor up, the nearer definition stays.
  auto seen = [&](const std::string& name) {
    if (flags_.Lookup(name) || persistentFlags_.Lookup(name)) return true;
    for (Flag* f : out)
      if (f->Name() == name) return true;
    return false;
  };
  // Ancestors are read as they stand; their waiting steps are not run here.
  for (const Command* p = parent_; p; p = p->parent_)
    for (auto& f : p->persistentFlags_.All())
      if (!seen(f->Name())) out.push_back(f.get());
  return out;
}

Flag* Command::LookupFlag(std::string_view name) const {
  BuildChildren();
  if (Flag* f = flags_.Lookup(name)) return f;
  if (Flag* f = persistentFlags_.Lookup(name)) return f;
  for (const Command* p = parent_; p; p = p->parent_)
    if (Flag* f = p->persistentFlags_.Lookup(name)) return f;
  return nullptr;
}

bool Command::Changed(std::string_view name) const {
  Flag* f = LookupFlag(name);
  return f && f->Changed();
}

bool Command::GetBool(std::string_view name) const {
  Flag* f = LookupFlag(name);
  return f && f->Bool();
}

std::string Command::GetString(std::string_view name) const {
  Flag* f = LookupFlag(name);
  return f ? f->String() : std::string();
}

std::int64_t Command::GetInt(std::string_view name) const {
  Flag* f = LookupFlag(name);
  return f ? f->Int() : 0;
}

double Command::GetFloat64(std::string_view name) const {
  Flag* f = LookupFlag(name);
  return f ? f->Float64() : 0;
}

std::vector<std::string> Command::GetStringList(std::string_view name) const {
  Flag* f = LookupFlag(name);
  return f ? f->List() : std::vector<std::string>();
}

std::ostream& Command::OutOrStdout() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->out_) return *c->out_;
  return std::cout;
}

std::ostream& Command::ErrOrStderr() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->err_) return *c->err_;
  return std::cerr;
}

}  // namespace cli
