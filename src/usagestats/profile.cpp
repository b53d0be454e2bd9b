/*
 * Works out which service host, masked account and user name a usage event may carry, from the
 * sibling's login profiles and the environment. The profile lookups share one selection rule,
 * while a configured external sign-in overrides the profiles for the domain and rules out the
 * account. Addresses pass through Hostname, so hosts compare in one lower-cased form, and a value
 * that fails a check comes back empty rather than as an error.
 */
#include "usagestats/profile.h"

#include <algorithm>

#include "base/utf8.h"
#include "usagestats/text.h"
#include "usagestats/url.h"

namespace usagestats {
namespace {

constexpr std::size_t kMaxUserNameRunes = 100;

std::string Var(const char* name) { return std::string(TrimSpace(Getenv(name))); }
std::string BaseVar(const char* name) { return std::string(TrimTrailingSlashes(TrimSpace(Getenv(name)))); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Null when the selected name has no profile: an explicitly given name isn't swapped for the
// default one. The pointer goes into `cfg`.
const ProfileConfig* Chosen(const ConfigFile& cfg, std::string_view profileName) {
  auto it = cfg.profiles.find(SelectedProfileName(cfg, profileName));
  return it == cfg.profiles.end() ? nullptr : &it->second;
}

// A single variable is enough to count as configured, but the address also needs a token and a UID
// or login ID. A half-set environment thus gives `configured` with an empty address, which keeps
// callers from falling back to a profile.
ExternalAuth OAuth2() {
  std::string base = BaseVar("VEXOCLI_OAUTH2_BASE_URL");
  std::string token = Var("VEXOCLI_OAUTH2_ACCESS_TOKEN");
  std::string uid = Var("VEXOCLI_OAUTH2_UID");
  std::string login = Var("VEXOCLI_OAUTH2_LOGIN_ID");
  ExternalAuth a;
  a.configured = !base.empty() || !token.empty() || !uid.empty() || !login.empty();
  if (!base.empty() && !token.empty() && (!uid.empty() || !login.empty())) a.baseURL = base;
  return a;
}

}  // namespace

std::string SelectedProfileName(const ConfigFile& cfg, std::string_view name) {
  std::string_view given = TrimSpace(name);
  if (!given.empty()) return std::string(given);
  for (const auto& [n, p] : cfg.profiles)
    if (p.isDefault) return n;
  if (cfg.profiles.count("default")) return "default";
  if (!cfg.profiles.empty()) return cfg.profiles.begin()->first;
  return "default";
}

ExternalAuth ExternalOIDCBaseURL() {
  std::string base = BaseVar("VEXOCLI_OIDC_BASE_URL");
  std::string token = Var("VEXOCLI_OIDC_ACCESS_TOKEN");
  ExternalAuth a;
  a.configured = !base.empty() || !token.empty();
  if (!base.empty() && !token.empty()) a.baseURL = base;
  return a;
}

ExternalAuth ExternalAuthBaseURL() {
  ExternalAuth oidc = ExternalOIDCBaseURL();
  ExternalAuth oauth = OAuth2();
  // Two modes at once are ambiguous, so neither address is used, yet the profiles stay overridden.
  if (oidc.configured && oauth.configured) return ExternalAuth{true, ""};
  if (oidc.configured) return oidc;
  if (oauth.configured) return oauth;
  return {};
}

std::string Hostname(std::string_view address) {
  std::string s(TrimSpace(address));
  if (s.empty()) return {};
  // Without this, "host:8443" would parse as scheme "host" and yield no host at all.
  if (s.find("://") == std::string::npos) s = "https://" + s;
  auto u = ParseURL(s);
  if (!u) return {};
  std::string host = base::ToLowerText(u->Hostname());
  // URL::Hostname decodes escapes, so "a%2Fb" arrives here as "a/b" and is refused.
  if (host.empty() || host.find_first_of("/?#@") != std::string::npos) return {};
  return host;
}

std::string CurrentServiceDomain(const ConfigFile& cfg, std::string_view profileName) {
  if (ExternalAuth ext = ExternalAuthBaseURL(); ext.configured) return Hostname(ext.baseURL);
  if (const ProfileConfig* p = Chosen(cfg, profileName)) {
    if (std::string h = Hostname(p->baseURL); !h.empty()) return h;
  }
  return Hostname(Getenv("VEXOCLI_BASE_URL"));
}

// "12345678901" becomes "123****8901"; text that isn't exactly eleven digits gives an empty
// string, not a partly masked one.
std::string MaskMainlandMobile(std::string_view loginID) {
  std::string_view s = TrimSpace(loginID);
  if (s.size() != 11 || !std::all_of(s.begin(), s.end(), IsDigit)) return {};
  return std::string(s.substr(0, 3)) + "****" + std::string(s.substr(7));
}

bool IsMaskedMainlandMobile(std::string_view v) {
  std::string_view s = TrimSpace(v);
  if (s.size() != 11) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool masked = i >= 3 && i <= 6;
    if (masked ? s[i] != '*' : !IsDigit(s[i])) return false;
  }
  return true;
}

std::string CurrentTrialAccountMasked(const ConfigFile& cfg, std::string_view profileName,
                                      std::string_view serviceDomain, std::string_view hostedServiceHost) {
  if (hostedServiceHost.empty() || ExternalAuthBaseURL().configured) return {};
  const ProfileConfig* p = Chosen(cfg, profileName);
  if (!p) return {};
  std::string hosted = base::ToLowerText(hostedServiceHost);
  // The domain may come from the caller, so it must match the hosted host as well as the profile's
  // own address.
  bool onHosted = Hostname(p->baseURL) == hosted && base::ToLowerText(TrimSpace(serviceDomain)) == hosted;
  if (!onHosted) return {};
  // Here the stored value should be masked already; its shape is checked so that a full number
  // isn't passed on.
  if (p->authMethod == "personal_token") {
    if (!IsMaskedMainlandMobile(p->usageStatsTrialAccountMasked)) return {};
    return std::string(TrimSpace(p->usageStatsTrialAccountMasked));
  }
  if (base::ToLowerText(TrimSpace(p->domain)).rfind("workshop", 0) != 0) return {};
  return MaskMainlandMobile(p->loginID);
}

std::string NormalizeUserName(std::string_view name) {
  std::string_view s = TrimSpace(name);
  std::size_t pos = 0;
  // Counts runes, not bytes, so the cut doesn't split a multi-byte character; the trim below
  // removes a space left at the cut.
  for (std::size_t n = 0; pos < s.size() && n < kMaxUserNameRunes; ++n) pos += base::DecodeRune(s, pos).size;
  return std::string(TrimSpace(s.substr(0, pos)));
}

std::string CurrentUserName(const ConfigFile& cfg, std::string_view profileName) {
  const ProfileConfig* p = Chosen(cfg, profileName);
  return p ? NormalizeUserName(p->usageStatsUserName) : std::string();
}

}  // namespace usagestats
