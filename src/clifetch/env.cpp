/*
 * Builds the environment a child process gets, as a list of NAME=value strings. ApplyEnv filters
 * the inherited entries and appends the bridge's own in order of rising priority; DedupEnv then
 * keeps the last entry of each name, so position in the list decides who wins.
 */
#include "clifetch/env.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "clifetch/resolve.h"

extern char** environ;

namespace clifetch {
namespace {

// An entry without "=" counts as a name in full.
std::string_view EntryName(std::string_view entry) {
  size_t eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

// The value as getenv would give it: the first entry of that name.
std::string_view Lookup(const std::vector<std::string>& env, std::string_view name) {
  for (const auto& e : env)
    if (e.size() > name.size() && e[name.size()] == '=' && std::string_view(e).starts_with(name))
      return std::string_view(e).substr(name.size() + 1);
  return {};
}

}  // namespace

std::vector<std::string> CurrentEnviron() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

std::vector<std::string> FilteredEnviron(const std::vector<std::string>& env,
                                         const std::vector<std::string_view>& drop) {
  if (drop.empty()) return env;
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& e : env)
    if (std::find(drop.begin(), drop.end(), EntryName(e)) == drop.end()) out.push_back(e);
  return out;
}

std::vector<std::string> ApplyEnv(const std::vector<std::string>& env, const std::vector<std::string>& extraEnv,
                                  const RequestMetadata& metadata) {
  // An inherited value is dropped here, so the 0 appended below replaces it; an extra entry of
  // that name still comes later and wins.
  std::vector<std::string_view> drop = {"VEXOCLI_USAGE_STATS"};
  if (metadata.enabled) {
    drop.push_back("LUMORA_REQUEST_CLIENT");
    drop.push_back("LUMORA_REQUEST_CLIENT_VERSION");
    drop.push_back("LUMORA_REQUEST_COMMAND");
  }
  std::vector<std::string> out = FilteredEnviron(env, drop);
  out.push_back("VEXOCLI_USAGE_STATS=0");
  // A variable set to an empty value counts as unset: the 1 appended here comes later and so wins
  // over it.
  if (Lookup(env, "VEXOCLI_STRUCTURED_ERROR").empty()) out.push_back("VEXOCLI_STRUCTURED_ERROR=1");
  out.insert(out.end(), extraEnv.begin(), extraEnv.end());
  // Appended after the extra entries so that the metadata wins over an extra entry of the same
  // name.
  if (metadata.enabled) {
    out.push_back("LUMORA_REQUEST_CLIENT=" + metadata.client);
    out.push_back("LUMORA_REQUEST_CLIENT_VERSION=" + metadata.clientVersion);
    out.push_back("LUMORA_REQUEST_COMMAND=" + metadata.command);
  }
  return out;
}

std::vector<std::string> DedupEnv(const std::vector<std::string>& env, bool foldCase) {
  std::set<std::string, std::less<>> seen;
  std::vector<std::string> out;
  out.reserve(env.size());
  // Walking backwards makes the first sighting of a name its last entry, and the final reverse
  // restores the order. A=1, B=2, A=3 gives B=2, A=3.
  for (auto it = env.rbegin(); it != env.rend(); ++it) {
    std::string key(EntryName(*it));
    if (foldCase)
      for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (seen.insert(std::move(key)).second) out.push_back(*it);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<std::string> ChildEnv(const std::vector<std::string>& extraEnv, const RequestMetadata& metadata) {
  return DedupEnv(ApplyEnv(CurrentEnviron(), extraEnv, metadata), HostOS() == "windows");
}

}  // namespace clifetch
