// The usage state kept in the sibling's configuration file, and the parts of
// its login profiles that the usage event reports.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace usagestats {

struct ProfileConfig {
  std::string name;
  std::string baseURL;
  std::string domain;
  std::string loginID;
  std::string authMethod;
  std::string usageStatsTrialAccountMasked;
  std::string usageStatsUserName;
  bool isDefault = false;
};

struct UsageStatsConfig {
  std::string anonymousID;
  std::int64_t sessionID = 0;
  std::int64_t sessionUpdatedAt = 0;
};

struct ConfigFile {
  std::string path;  // where it was read from and is saved to
  bool loaded = false;
  std::map<std::string, ProfileConfig> profiles;
  UsageStatsConfig usageStats;
};

// `VEXOCLI_CONFIG_DIR` (cleaned), else "vexocli" under the user's
// configuration directory, else ".config/vexocli" under the home directory.
// None when no home directory is known: the usage report is then skipped
// rather than reading or creating a configuration under the current folder.
std::optional<std::string> ConfigDir();
std::optional<std::string> ConfigFilePath();
// The same rule over given inputs.
std::optional<std::string> ConfigDirFor(std::string_view configDirVar, const std::optional<std::string>& userConfigDir,
                                        const std::optional<std::string>& homeDir);

// Reads config.json; a missing file gives an empty configuration.
base::Result<ConfigFile> LoadConfig();
base::Result<ConfigFile> LoadConfigFrom(const std::string& path);

// Test seams of a save, in the order they run.
struct SaveHooks {
  std::function<void()> afterRead;     // the file has been read for the save
  std::function<void()> beforeRename;  // the new text is on disk, not yet in place
};

// Writes `usageStats` into the file's "usage_stats" member. The file is read
// again first and only that member changes; every other member keeps its
// exact text. The new text replaces the file atomically; a file that can't be
// read or parsed is left untouched. When the file changes while the new text
// is being written (the sibling saved a login, say), the save starts over
// from the changed file, a few times at most, so that change is kept.
base::Result<void> SaveUsageStats(const ConfigFile& cfg, const SaveHooks& hooks = {});

// The compact JSON of the usage member (members left out when empty or 0).
std::string UsageStatsJSON(const UsageStatsConfig& s);

// 16 random bytes in lower-case hexadecimal.
base::Result<std::string> RandomID();

struct UsageState {
  std::string anonymousID;
  std::int64_t sessionID = 0;
};

// Makes the anonymous ID and rolls the session (30 minutes without an event
// start a new one), saving the file when something changed. None when the
// state can't be used.
std::optional<UsageState> EnsureUsageStatsState(ConfigFile& cfg, std::int64_t nowUnix,
                                                const SaveHooks& hooks = {});

// Cleans a path by text: repeated separators, "." and ".." resolved.
std::string CleanPath(std::string_view p);

}  // namespace usagestats
