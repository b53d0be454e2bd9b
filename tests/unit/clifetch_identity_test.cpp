/*
 * Checks which profile, base URL and domain are reported for a client, given its kind, the
 * environment variables and a config.json. The cases show an order of sources: the external modes
 * first, then an explicit base URL, then the profile file. The lookup reads variables and file at
 * the time of the call, so each test prepares both beforehand. The last test covers the lookup of
 * a single variable, where the client's extra entries come before the process environment.
 */
#include <sys/stat.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "../support/scoped_env.h"
#include "clifetch/identity.h"

namespace clifetch {
namespace {

// Cleared before each case, so that settings of the machine running the tests cannot change a
// result.
const char* const kIdentityVars[] = {
    "VEXOCLI_OIDC_BASE_URL", "VEXOCLI_OIDC_ACCESS_TOKEN", "VEXOCLI_OAUTH2_BASE_URL", "VEXOCLI_OAUTH2_ACCESS_TOKEN",
    "VEXOCLI_OAUTH2_UID",    "VEXOCLI_OAUTH2_LOGIN_ID",   "VEXOCLI_BASE_URL",        "CLIFETCH_BASE_URL",
    "VEXOCLI_PROFILE"};

// Profile b is written before a, so picking the first by name cannot pass by mere file order.
// Blanks and trailing slashes are there to be trimmed.
const char* const kProfiles = R"({"profiles": {
  "b": {"base_url": " https://b.example.com// ", "domain": " dom-b "},
  "a": {"base_url": "https://a.example.com/", "domain": "dom-a"}}})";

struct Case {
  const char* name;
  CLIKind kind;
  std::map<std::string, std::string> env;
  const char* config;  // config.json text, or null for none
  EnvironmentIdentity want;
};

TEST(ClifetchIdentity, FromEnvironmentAndProfiles) {
  // One variable of an external mode is enough to select it, and the profile file is then left
  // out, so a token alone gives an empty base URL. Without a profile name the order is the flagged
  // profile, then "default", then the first by name: a flagged z beats "default". An unknown name
  // is reported as given and does not fall back to another profile.
  const Case cases[] = {
      {"both external modes: entirely empty", CLIKind::kVexocli,
       {{"VEXOCLI_OIDC_ACCESS_TOKEN", "t"}, {"VEXOCLI_OAUTH2_UID", "u"}, {"VEXOCLI_BASE_URL", "https://x"}},
       kProfiles, {"", "", ""}},
      {"oauth2 token only", CLIKind::kVexocli, {{"VEXOCLI_OAUTH2_ACCESS_TOKEN", "t"}}, kProfiles,
       {"external-oauth2", "", ""}},
      {"oauth2 base", CLIKind::kCustom, {{"VEXOCLI_OAUTH2_BASE_URL", " https://o.example/ "}}, nullptr,
       {"external-oauth2", "https://o.example", ""}},
      {"oidc base", CLIKind::kVexocli, {{"VEXOCLI_OIDC_BASE_URL", "https://i.example//"}}, nullptr,
       {"external-oidc", "https://i.example", ""}},
      {"lite ignores external modes", CLIKind::kVexocliLite,
       {{"VEXOCLI_OIDC_ACCESS_TOKEN", "t"}, {"VEXOCLI_BASE_URL", "https://lite.example///"}}, kProfiles,
       {"", "https://lite.example", ""}},
      {"lite never reads the file", CLIKind::kVexocliLite, {{"VEXOCLI_PROFILE", " a "}}, kProfiles, {"a", "", ""}},
      {"base url wins over clifetch and profiles", CLIKind::kVexocli,
       {{"VEXOCLI_BASE_URL", "https://v.example/"}, {"CLIFETCH_BASE_URL", "https://c.example"},
        {"VEXOCLI_PROFILE", "a"}},
       kProfiles, {"a", "https://v.example", ""}},
      {"clifetch base url", CLIKind::kVexocli, {{"CLIFETCH_BASE_URL", "https://c.example/"}}, kProfiles,
       {"", "https://c.example", ""}},
      {"first profile by name", CLIKind::kVexocli, {}, kProfiles, {"a", "https://a.example.com", "dom-a"}},
      {"named profile, trimmed", CLIKind::kVexocli, {{"VEXOCLI_PROFILE", " b "}}, kProfiles,
       {"b", "https://b.example.com", "dom-b"}},
      {"default wins over first", CLIKind::kVexocli, {},
       R"({"profiles": {"a": {"base_url": "https://a"}, "default": {"base_url": "https://d"}}})",
       {"default", "https://d", ""}},
      {"flagged wins over default", CLIKind::kVexocli, {},
       R"({"profiles": {"z": {"base_url": "https://z", "is_default": true}, "default": {"base_url": "https://d"}}})",
       {"z", "https://z", ""}},
      {"unknown profile", CLIKind::kVexocli, {{"VEXOCLI_PROFILE", "nope"}}, kProfiles, {"nope", "", ""}},
      {"invalid json", CLIKind::kVexocli, {{"VEXOCLI_PROFILE", "a"}}, "{not json", {"a", "", ""}},
      {"no profiles member", CLIKind::kVexocli, {}, R"({"other": 1})", {"", "", ""}},
      {"empty profiles", CLIKind::kVexocli, {}, R"({"profiles": {}})", {"", "", ""}},
      {"no file", CLIKind::kVexocli, {}, nullptr, {"", "", ""}},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so that neither variables nor a config file carry over to the next
    // one.
    testsupport::ScopedEnv env;
    testsupport::TempDir dir;
    for (const char* v : kIdentityVars) env.Unset(v);
    // The added blanks check that the folder name is trimmed before use.
    env.Set("VEXOCLI_CONFIG_DIR", " " + dir.Path() + " ");
    // Must follow the clearing loop, which would otherwise remove the case's own values.
    for (const auto& [k, v] : c.env) env.Set(k, v);
    if (c.config) testsupport::WriteText(dir.File("config.json"), c.config);
    EnvironmentIdentity got = GetEnvironmentIdentity(Client("/bin/true", c.kind));
    EXPECT_EQ(got.profile, c.want.profile) << c.name;
    EXPECT_EQ(got.baseURL, c.want.baseURL) << c.name;
    EXPECT_EQ(got.domain, c.want.domain) << c.name;
  }
}

TEST(ClifetchIdentity, ConfigFolderFallsBackToTheUserConfigDir) {
  testsupport::ScopedEnv env;
  testsupport::TempDir dir;
  for (const char* v : kIdentityVars) env.Unset(v);
  env.Unset("VEXOCLI_CONFIG_DIR");
  env.Set("XDG_CONFIG_HOME", dir.Path());
  // The configuration is looked up in a vexocli folder below XDG_CONFIG_HOME, which must exist
  // before the file can be written.
  mkdir(dir.File("vexocli").c_str(), 0700);
  testsupport::WriteText(dir.File("vexocli/config.json"), kProfiles);
  EXPECT_EQ(GetEnvironmentIdentity(Client("/bin/true", CLIKind::kVexocli)).baseURL, "https://a.example.com");

  env.Unset("XDG_CONFIG_HOME");
  env.Unset("HOME");  // no configuration folder: the profile name alone
  env.Set("VEXOCLI_PROFILE", "a");
  EnvironmentIdentity got = GetEnvironmentIdentity(Client("/bin/true", CLIKind::kVexocli));
  // The profile file from the first half is still on disk, but no variable leads to it any more.
  EXPECT_EQ(got.profile, "a");
  EXPECT_EQ(got.baseURL, "");
}

TEST(ClifetchIdentity, ExtraEnvironmentComesFirst) {
  testsupport::ScopedEnv env;
  env.Set("VEXOCLI_BASE_URL", "https://process.example");
  Client c("/bin/true", CLIKind::kVexocli);
  // The second entry differs just in case. For "linux" it is another variable, while for "windows"
  // both names match and the later one wins.
  c.ExtraEnv() = {"VEXOCLI_BASE_URL=https://first", "vexocli_base_url=https://folded", "OTHER=1"};
  EXPECT_EQ(EffectiveEnvForOS(c, "VEXOCLI_BASE_URL", "linux"), "https://first");
  EXPECT_EQ(EffectiveEnvForOS(c, "VEXOCLI_BASE_URL", "windows"), "https://folded");
  EXPECT_EQ(EffectiveEnvForOS(c, "UNSET_ANYWHERE_X", "linux"), "");
  // With no extra entries left, the lookup falls through to the process environment.
  c.ExtraEnv().clear();
  EXPECT_EQ(EffectiveEnv(c, "VEXOCLI_BASE_URL"), "https://process.example");
}

}  // namespace
}  // namespace clifetch
