// The usage state's rewrite of the sibling's config.json over random file
// contents, in a private temporary folder: a file that does not read as a
// JSON object is never touched; otherwise the rewrite changes only the
// usage member, reads back, and is stable when repeated.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/utf8.h"
#include "clifetch/identity.h"
#include "fuzz_common.h"
#include "usagestats/config.h"
#include "usagestats/profile.h"
#include "usagestats/url.h"

namespace {

namespace fs = std::filesystem;
using namespace usagestats;

// Created on first use and removed at exit; kept on the heap so that it
// outlives the static destructors that run before the exit handler.
const std::string& Folder() {
  static const std::string* dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "vexo-fuzz-config-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) fuzz::Fail("mkdtemp");
    auto* d = new std::string(tmpl);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Folder(), ec);
    });
    return d;
  }();
  return *dir;
}

void WriteRaw(const std::string& path, std::string_view data) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fuzz::Fail("open for writing");
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n <= 0) fuzz::Fail("write");
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  close(fd);
}

std::string ReadRaw(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return out;
}

// A value's text without the white space between its tokens.
std::string Tokens(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '"') {
      std::size_t j = i + 1;
      while (j < raw.size() && raw[j] != '"') j += raw[j] == '\\' ? 2 : 1;
      out.append(raw.substr(i, j + 1 - i));
      i = j;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      out += c;
    }
  }
  return out;
}

// The top-level members other than the usage member, by name (the last of
// a name wins): the name as written and the value's tokens.
std::map<std::string, std::string> OtherMembers(const std::vector<base::json::MemberText>& members) {
  std::map<std::string, std::string> out;
  for (const auto& m : members)
    if (m.name != "usage_stats") out[m.name] = std::string(m.rawName) + ":" + Tokens(m.value);
  return out;
}

// The file as the configuration reads it: a JSON object whose numbers need
// not fit a double, with its members as written.
bool ReadsAsObject(std::string_view text, std::vector<base::json::MemberText>& members) {
  auto v = base::json::Parse(text, {.memberTexts = &members, .rejectOutOfRange = false});
  return v && v->IsObject();
}

bool SameProfiles(const ConfigFile& a, const ConfigFile& b) {
  if (a.profiles.size() != b.profiles.size()) return false;
  for (const auto& [name, p] : a.profiles) {
    auto it = b.profiles.find(name);
    if (it == b.profiles.end()) return false;
    const ProfileConfig& q = it->second;
    if (p.name != q.name || p.baseURL != q.baseURL || p.domain != q.domain || p.loginID != q.loginID ||
        p.authMethod != q.authMethod || p.usageStatsTrialAccountMasked != q.usageStatsTrialAccountMasked ||
        p.usageStatsUserName != q.usageStatsUserName || p.isDefault != q.isDefault)
      return false;
  }
  return true;
}

// The profile attributes of the usage event, and the bridge's identity read
// of the same file.
void CheckProfiles(const ConfigFile& cfg) {
  for (const auto& [name, p] : cfg.profiles) {
    const std::string domain = CurrentServiceDomain(cfg, name);
    fuzz::Check(domain.find_first_of("/?#@") == std::string::npos, "a service domain is a bare host", domain);
    for (char c : domain) fuzz::Check(c < 'A' || c > 'Z', "a service domain is lower case", domain);
    const std::string user = CurrentUserName(cfg, name);
    fuzz::Check(base::IsValidUTF8(p.usageStatsUserName) ? user.size() <= p.usageStatsUserName.size() : true,
                "a user name is never longer than stored");
    const std::string masked = CurrentTrialAccountMasked(cfg, name, domain, "hosted.example");
    fuzz::Check(masked.empty() || IsMaskedMainlandMobile(masked), "a trial account is masked", masked);
  }
  (void)SelectedProfileName(cfg, "");
  (void)clifetch::GetEnvironmentIdentity(clifetch::Client("vexocli", clifetch::CLIKind::kVexocli));
}

// Addresses and query texts of any bytes.
void CheckAddresses(std::string_view text) {
  const std::string host = Hostname(text);
  fuzz::Check(host.find_first_of("/?#@") == std::string::npos, "a host holds no separators", host);
  if (auto u = ParseURL(text)) {
    auto again = ParseURL(u->String());
    fuzz::Check(again && again->String() == u->String(), "an address reads back as written", u->String());
  }
  QueryValues values = ParseQuery(text);
  const std::string encoded = EncodeQuery(values);
  fuzz::Check(EncodeQuery(ParseQuery(encoded)) == encoded, "an encoded query reads back", encoded);
}

// Nothing of the process's own sign-in may leak in: only this folder counts.
void IsolateEnvironment() {
  static const bool done = [] {
    for (const char* n : {"VEXOCLI_OIDC_BASE_URL", "VEXOCLI_OIDC_ACCESS_TOKEN", "VEXOCLI_OAUTH2_BASE_URL",
                          "VEXOCLI_OAUTH2_ACCESS_TOKEN", "VEXOCLI_OAUTH2_UID", "VEXOCLI_OAUTH2_LOGIN_ID",
                          "VEXOCLI_BASE_URL", "CLIFETCH_BASE_URL", "VEXOCLI_PROFILE"})
      unsetenv(n);
    setenv("VEXOCLI_CONFIG_DIR", Folder().c_str(), 1);
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  IsolateEnvironment();
  const std::string path = Folder() + "/config.json";
  WriteRaw(path, text);
  CheckAddresses(text);

  std::vector<base::json::MemberText> before;
  const bool object = ReadsAsObject(text, before);
  auto cfg = LoadConfigFrom(path);
  fuzz::Check(!cfg || object, "only an object loads");

  ConfigFile probe;
  probe.path = path;
  probe.usageStats = {"0123456789abcdef0123456789abcdef", 1700000000, 1700000000};
  if (!object) {
    fuzz::Check(!SaveUsageStats(probe), "a file that is not an object is not saved over");
    fuzz::Check(ReadRaw(path) == text, "a file that is not an object is left as it was");
    return 0;
  }
  if (cfg) {
    CheckProfiles(*cfg);
    auto state = EnsureUsageStatsState(*cfg, 1700000000);
    fuzz::Check(state.has_value(), "a loaded file takes the usage state");
    auto again = LoadConfigFrom(path);
    fuzz::Check(again.has_value(), "the saved file loads", ReadRaw(path));
    fuzz::Check(SameProfiles(*cfg, *again), "profiles survive the save");
    fuzz::Check(again->usageStats.anonymousID == state->anonymousID && again->usageStats.sessionID == state->sessionID,
                "the usage state reads back");
  }

  // Whatever its members, an object takes the usage member and keeps the rest.
  WriteRaw(path, text);
  if (!SaveUsageStats(probe)) fuzz::Fail("an object is saved");
  const std::string saved = ReadRaw(path);
  std::vector<base::json::MemberText> after;
  if (!ReadsAsObject(saved, after)) fuzz::Fail("the saved file is an object", saved);
  fuzz::Check(OtherMembers(before) == OtherMembers(after), "other members keep their tokens", saved);
  std::size_t usageMembers = 0;
  for (const auto& m : after) {
    if (m.name != "usage_stats") continue;
    ++usageMembers;
    fuzz::Check(m.rawName == "\"usage_stats\"" && Tokens(m.value) == UsageStatsJSON(probe.usageStats),
                "the usage member is written", saved);
  }
  fuzz::Check(usageMembers == 1, "the saved file has one usage member", saved);

  // Saving the saved file again gives the same text.
  if (!SaveUsageStats(probe)) fuzz::Fail("the saved file is saved again");
  fuzz::Check(ReadRaw(path) == saved, "a second save changes nothing", saved);
  return 0;
}
