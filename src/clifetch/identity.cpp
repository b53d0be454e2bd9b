/*
 * Works out which profile, base URL and domain a client's child would use, without running it.
 * GetEnvironmentIdentity looks variables up through the client's extra entries first, asks
 * ExplicitEnvironmentIdentity whether they settle the matter, and only then reads config.json and
 * picks a profile. A step that finds nothing leaves fields empty instead of reporting an error.
 */
#include "clifetch/identity.h"

#include <cstdlib>
#include <vector>

#include "base/json.h"
#include "base/readfile.h"
#include "base/strings.h"

namespace clifetch {
namespace {

constexpr std::string_view kBuildOS = "linux";

std::string Trim(std::string_view s) { return std::string(base::TrimSpace(s)); }

std::string TrimSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

bool IsAbsolute(const std::string& p) { return !p.empty() && p.front() == '/'; }

// Folds ASCII letters only; other bytes must match exactly, so the result does not depend on the
// locale.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The profiles of the sibling's configuration file; none when the file
// can't be read, isn't JSON of the expected shape, or holds no profiles.
std::optional<std::map<std::string, ProfileIdentity>> ReadProfiles(const std::string& dir) {
  // Only a regular file is read: a pipe or a device there would block or
  // never end.
  std::string text;
  base::Error err;
  if (base::ReadRegularFile(dir + "/config.json", text, err) != base::ReadStatus::kOK) return std::nullopt;
  auto doc = base::json::Parse(text);
  if (!doc || !doc->IsObject()) return std::nullopt;
  const base::json::Value* profiles = doc->Find("profiles");
  if (!profiles || profiles->IsNull()) return std::nullopt;
  if (!profiles->IsObject()) return std::nullopt;
  std::map<std::string, ProfileIdentity> out;
  for (const auto& [name, v] : profiles->AsObject()) {
    ProfileIdentity p;
    // A null profile still counts as a name, with empty fields, and so can be selected.
    if (!v.IsNull()) {
      if (!v.IsObject()) return std::nullopt;
      // Returns false only for a value of the wrong type; a missing or null member leaves dst
      // empty. One false rejects the whole file, not just that profile.
      auto text = [&profile = v](std::string_view key, std::string& dst) {
        const base::json::Value* m = profile.Find(key);
        if (!m || m->IsNull()) return true;
        if (!m->IsString()) return false;
        dst = m->AsString();
        return true;
      };
      if (!text("base_url", p.baseURL) || !text("domain", p.domain)) return std::nullopt;
      if (const base::json::Value* d = v.Find("is_default"); d && !d->IsNull()) {
        if (!d->IsBool()) return std::nullopt;
        p.isDefault = d->AsBool();
      }
    }
    out.emplace(name, std::move(p));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::string EffectiveEnvForOS(const Client& client, std::string_view name, std::string_view os) {
  const std::vector<std::string>& extra = client.ExtraEnv();
  bool fold = os == "windows";
  // Backwards, because the last entry of a name is the one DedupEnv keeps for the child.
  for (auto it = extra.rbegin(); it != extra.rend(); ++it) {
    std::size_t eq = it->find('=');
    if (eq == std::string::npos) continue;
    std::string_view key(it->data(), eq);
    // Only the first "=" separates, so A=b=c yields b=c. An entry with an empty value also ends
    // the search and hides the process's own variable.
    if (fold ? EqualFold(key, name) : key == name) return it->substr(eq + 1);
  }
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

std::string EffectiveEnv(const Client& client, std::string_view name) {
  return EffectiveEnvForOS(client, name, kBuildOS);
}

// No value means the variables decide nothing and the caller may go on to the profiles. An
// identity with empty fields is still an answer and stops that search.
std::optional<EnvironmentIdentity> ExplicitEnvironmentIdentity(const EnvLookup& env, bool externalModesCount) {
  auto get = [&](std::string_view n) { return Trim(env(n)); };
  std::string oidcBase = TrimSlashes(get("VEXOCLI_OIDC_BASE_URL"));
  bool oidc = !oidcBase.empty() || !get("VEXOCLI_OIDC_ACCESS_TOKEN").empty();
  std::string oauthBase = TrimSlashes(get("VEXOCLI_OAUTH2_BASE_URL"));
  bool oauth = !oauthBase.empty() || !get("VEXOCLI_OAUTH2_ACCESS_TOKEN").empty() ||
               !get("VEXOCLI_OAUTH2_UID").empty() || !get("VEXOCLI_OAUTH2_LOGIN_ID").empty();
  if (externalModesCount) {
    // With both kinds of sign-in configured neither is chosen: the answer is an empty identity,
    // and the base URL variables below are not consulted.
    if (oidc && oauth) return EnvironmentIdentity{};
    if (oauth) return EnvironmentIdentity{"external-oauth2", oauthBase, ""};
    if (oidc) return EnvironmentIdentity{"external-oidc", oidcBase, ""};
  }
  std::string base = get("VEXOCLI_BASE_URL");
  if (base.empty()) base = get("CLIFETCH_BASE_URL");
  if (base.empty()) return std::nullopt;
  return EnvironmentIdentity{get("VEXOCLI_PROFILE"), TrimSlashes(base), ""};
}

std::string SelectedProfileName(const std::map<std::string, ProfileIdentity>& profiles) {
  // The map is sorted, so with several flagged profiles the first name in byte order is taken.
  for (const auto& [name, p] : profiles)
    if (p.isDefault) return name;
  if (profiles.count("default")) return "default";
  if (!profiles.empty()) return profiles.begin()->first;
  return "default";
}

EnvironmentIdentity GetEnvironmentIdentity(const Client& client) {
  EnvLookup env = [&](std::string_view n) { return EffectiveEnv(client, n); };
  std::string profile = Trim(env("VEXOCLI_PROFILE"));
  bool lite = client.Kind() == CLIKind::kVexocliLite;
  // For the lite kind the external sign-in variables are ignored, and below it never reaches the
  // configuration file.
  if (auto id = ExplicitEnvironmentIdentity(env, !lite)) return *id;
  EnvironmentIdentity alone{profile, "", ""};
  if (lite) return alone;
  std::string dir = Trim(env("VEXOCLI_CONFIG_DIR"));
  if (dir.empty()) {
    auto base = UserConfigDir();
    if (!base) return alone;
    dir = *base + "/vexocli";
  }
  auto profiles = ReadProfiles(dir);
  if (!profiles) return alone;
  if (profile.empty()) profile = SelectedProfileName(*profiles);
  auto it = profiles->find(profile);
  // A profile named by the variable but absent from the file keeps its name, with URL and domain
  // unknown; no other profile is substituted.
  if (it == profiles->end()) return EnvironmentIdentity{profile, "", ""};
  return EnvironmentIdentity{profile, TrimSlashes(Trim(it->second.baseURL)), Trim(it->second.domain)};
}

std::optional<std::string> UserHomeDir() {
  if (const char* h = std::getenv("HOME"); h && IsAbsolute(h)) return std::string(h);
  return std::nullopt;
}

std::optional<std::string> UserConfigDir() {
  // An empty value counts as unset and falls through to HOME. A relative one gives no directory at
  // all, with no fallback to HOME.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    if (IsAbsolute(x)) return std::string(x);
    return std::nullopt;
  }
  const char* h = std::getenv("HOME");
  if (h && IsAbsolute(h)) return std::string(h) + "/.config";
  return std::nullopt;
}

}  // namespace clifetch
