#include "usagestats/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "base/crypto.h"
#include "base/fmt.h"
#include "base/json.h"
#include "base/readfile.h"
#include "clifetch/identity.h"
#include "usagestats/atomicfile.h"
#include "usagestats/jsontext.h"
#include "usagestats/text.h"

namespace usagestats {
namespace {

constexpr std::string_view kUsageMember = "usage_stats";
constexpr std::int64_t kSessionIdleSeconds = 1800;
constexpr int kSaveAttempts = 3;  // rewrites started over a file that keeps changing

using base::ReadStatus;
namespace json = base::json;

// Reads a whole file; kMissing when it does not exist. Only a regular file
// is read: a pipe or a device at the path (or behind a link) fails at once.
ReadStatus ReadFile(const std::string& path, std::string& out, base::Error& err) {
  return base::ReadRegularFile(path, out, err);
}

base::Error TypeError(std::string_view what) { return base::Errorf("json: cannot unmarshal %s", what); }

// The file decoded, with its top-level members as written (views into the
// text). A number too large for a double does not make the file unreadable:
// the members are written back by their text, and the integers read here are
// read from it.
base::Result<json::Value> ParseObject(std::string_view text, std::vector<json::MemberText>& members) {
  auto root = json::Parse(text, {.memberTexts = &members, .rejectOutOfRange = false});
  if (!root) return base::Fail(base::Errorf("parse config object: %w", root.error()));
  if (!root->IsObject())
    return base::Fail(base::Errorf("parse config object: %w", TypeError("config: not an object")));
  return root;
}

// The last member of that name (the one that counts), or null.
const json::MemberText* LastMember(const std::vector<json::MemberText>& members, std::string_view name) {
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

// Member reads: an absent or null member leaves `dst` as it is, one of
// another type fails the read.
bool ReadText(const json::Value& obj, std::string_view key, std::string& dst) {
  const json::Value* v = obj.Find(key);
  if (!v || v->IsNull()) return true;
  if (!v->IsString()) return false;
  dst = v->AsString();
  return true;
}

bool ReadBool(const json::Value& obj, std::string_view key, bool& dst) {
  const json::Value* v = obj.Find(key);
  if (!v || v->IsNull()) return true;
  if (!v->IsBool()) return false;
  dst = v->AsBool();
  return true;
}

// A number written as an integer that fits in 64 bits, read from its text
// (a double could not hold every such integer; 1e3 and 1.0 do not count).
bool ReadInt(const std::vector<json::MemberText>& members, std::string_view key, std::int64_t& dst) {
  const json::MemberText* m = LastMember(members, key);
  if (!m || m->value == "null") return true;
  const char* last = m->value.data() + m->value.size();
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(m->value.data(), last, v);
  if (ec != std::errc() || end != last) return false;
  dst = v;
  return true;
}

base::Result<void> ReadProfiles(const json::Value& root, std::map<std::string, ProfileConfig>& out) {
  const json::Value* profiles = root.Find("profiles");
  if (!profiles || profiles->IsNull()) return {};
  if (!profiles->IsObject()) return base::Fail(TypeError("profiles: not an object"));
  for (const auto& [name, v] : profiles->AsObject()) {
    ProfileConfig p;
    if (!v.IsNull()) {
      if (!v.IsObject()) return base::Fail(TypeError("profile: not an object"));
      bool ok = ReadText(v, "name", p.name) && ReadText(v, "base_url", p.baseURL) &&
                ReadText(v, "domain", p.domain) && ReadText(v, "login_id", p.loginID) &&
                ReadText(v, "auth_method", p.authMethod) &&
                ReadText(v, "usage_stats_trial_account_masked", p.usageStatsTrialAccountMasked) &&
                ReadText(v, "usage_stats_user_name", p.usageStatsUserName) && ReadBool(v, "is_default", p.isDefault);
      if (!ok) return base::Fail(TypeError("profile member of the wrong type"));
    }
    out[std::string(name.view())] = std::move(p);
  }
  return {};
}

base::Result<void> ReadUsageStats(const json::Value& root, const std::vector<json::MemberText>& members,
                                  UsageStatsConfig& out) {
  const json::Value* u = root.Find(kUsageMember);
  if (!u || u->IsNull()) return {};
  if (!u->IsObject()) return base::Fail(TypeError("usage_stats: not an object"));
  // Its own members as written, for the integers.
  std::vector<json::MemberText> inner;
  const std::string_view text = LastMember(members, kUsageMember)->value;
  if (auto again = json::Parse(text, {.memberTexts = &inner, .rejectOutOfRange = false}); !again)
    return base::Fail(again.error());
  if (!ReadText(*u, "anonymous_id", out.anonymousID) || !ReadInt(inner, "session_id", out.sessionID) ||
      !ReadInt(inner, "session_updated_at", out.sessionUpdatedAt))
    return base::Fail(TypeError("usage_stats member of the wrong type"));
  return {};
}

// The file's text with "usage_stats" set to `usageJSON`: top-level members
// in ascending order of their names, two-space indentation, no final line
// feed; each member's tokens are kept as written.
std::string Render(const std::vector<json::MemberText>& read, const std::string& usageJSON) {
  struct Member {
    std::string_view name;
    std::string_view rawName;
    std::string_view raw;
  };
  std::vector<Member> members;
  for (const json::MemberText& m : read) {
    if (m.name == kUsageMember) continue;
    auto same = std::find_if(members.begin(), members.end(), [&](const Member& o) { return o.name == m.name; });
    if (same != members.end()) members.erase(same);  // a later duplicate wins
    members.push_back({m.name, m.rawName, m.value});
  }
  const std::string usageName = Quote(kUsageMember);
  members.push_back({kUsageMember, usageName, usageJSON});
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.name < b.name; });
  std::string out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    out += i ? ",\n  " : "\n  ";
    out += members[i].rawName;
    out += ": ";
    out += Reindent(members[i].raw, 1);
  }
  out += "\n}";
  return out;
}

}  // namespace

std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

std::optional<std::string> ConfigDirFor(std::string_view configDirVar, const std::optional<std::string>& userConfigDir,
                                        const std::optional<std::string>& homeDir) {
  std::string_view explicitDir = TrimSpace(configDirVar);
  if (!explicitDir.empty()) return CleanPath(explicitDir);
  if (userConfigDir && !userConfigDir->empty()) return CleanPath(*userConfigDir + "/vexocli");
  if (homeDir && !homeDir->empty()) return CleanPath(*homeDir + "/.config/vexocli");
  return std::nullopt;
}

std::optional<std::string> ConfigDir() {
  return ConfigDirFor(Getenv("VEXOCLI_CONFIG_DIR"), clifetch::UserConfigDir(), clifetch::UserHomeDir());
}

std::optional<std::string> ConfigFilePath() {
  auto dir = ConfigDir();
  if (!dir) return std::nullopt;
  return *dir + "/config.json";
}

base::Result<ConfigFile> LoadConfig() {
  auto path = ConfigFilePath();
  if (!path) return base::Fail(base::NewError("no configuration directory"));
  return LoadConfigFrom(*path);
}

base::Result<ConfigFile> LoadConfigFrom(const std::string& path) {
  ConfigFile cfg;
  cfg.path = path;
  std::string text;
  base::Error err;
  switch (ReadFile(path, text, err)) {
    case ReadStatus::kMissing: return cfg;
    case ReadStatus::kFailed: return base::Fail(base::Errorf("read config: %w", err));
    case ReadStatus::kOK: break;
  }
  std::vector<json::MemberText> members;
  auto root = ParseObject(text, members);
  if (!root) return base::Fail(root.error());
  if (auto r = ReadProfiles(*root, cfg.profiles); !r) return base::Fail(base::Errorf("parse config: %w", r.error()));
  if (auto r = ReadUsageStats(*root, members, cfg.usageStats); !r)
    return base::Fail(base::Errorf("parse config: %w", r.error()));
  return cfg;
}

std::string UsageStatsJSON(const UsageStatsConfig& s) {
  std::vector<std::string> parts;
  if (!s.anonymousID.empty()) parts.push_back("\"anonymous_id\":" + Quote(s.anonymousID));
  if (s.sessionID != 0) parts.push_back("\"session_id\":" + std::to_string(s.sessionID));
  if (s.sessionUpdatedAt != 0) parts.push_back("\"session_updated_at\":" + std::to_string(s.sessionUpdatedAt));
  std::string out = "{";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ',';
    out += parts[i];
  }
  return out + "}";
}

base::Result<void> SaveUsageStats(const ConfigFile& cfg, const SaveHooks& hooks) {
  if (cfg.path.empty()) return base::Fail(base::NewError("no configuration file"));
  std::size_t slash = cfg.path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto r = MakeDirs(cfg.path.substr(0, slash), 0700); !r) return r;
  }
  for (int attempt = 1;; ++attempt) {
    // Apply the member to the file as it is now, so that a login the sibling
    // (or a parallel run) saved since we read it is kept.
    std::string text;
    base::Error err;
    std::vector<json::MemberText> members;  // none for a missing file
    const ReadStatus status = ReadFile(cfg.path, text, err);
    switch (status) {
      case ReadStatus::kMissing: break;
      case ReadStatus::kFailed: return base::Fail(base::Errorf("read config: %w", err));
      case ReadStatus::kOK:
        if (auto parsed = ParseObject(text, members); !parsed) return base::Fail(parsed.error());
    }
    std::string out = Render(members, UsageStatsJSON(cfg.usageStats));
    if (hooks.afterRead) hooks.afterRead();
    // Just before the rename, the file must still be the one read above.
    auto stillCurrent = [&] {
      std::string now;
      base::Error nowErr;
      const ReadStatus nowStatus = ReadFile(cfg.path, now, nowErr);
      return nowStatus == status && (status == ReadStatus::kMissing || now == text);
    };
    auto written = WriteFileAtomic(cfg.path, out, 0600, hooks.beforeRename, stillCurrent);
    if (written || !written.error().Is(ErrFileChanged) || attempt == kSaveAttempts) return written;
  }
}

base::Result<std::string> RandomID() {
  unsigned char bytes[16];
  if (!base::crypto::RandomBytes(bytes, sizeof bytes)) return base::Fail(base::NewError("no random bytes"));
  return base::Format("%x", std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::optional<UsageState> EnsureUsageStatsState(ConfigFile& cfg, std::int64_t nowUnix, const SaveHooks& hooks) {
  UsageStatsConfig& s = cfg.usageStats;
  bool changed = false;
  if (TrimSpace(s.anonymousID).empty()) {
    auto id = RandomID();
    if (!id) return std::nullopt;
    s.anonymousID = *id;
    changed = true;
  }
  if (s.sessionID <= 0 || s.sessionUpdatedAt <= 0 || nowUnix - s.sessionUpdatedAt > kSessionIdleSeconds) {
    s.sessionID = nowUnix;
    changed = true;
  }
  if (s.sessionUpdatedAt != nowUnix) {
    s.sessionUpdatedAt = nowUnix;
    changed = true;
  }
  if (changed && !SaveUsageStats(cfg, hooks)) return std::nullopt;
  return UsageState{s.anonymousID, s.sessionID};
}

}  // namespace usagestats
