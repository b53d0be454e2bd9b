/*
 * Tests usage reporting from its text helpers up to whole runs that store state in config.json and
 * post an event. Fixture tests work in a temporary config folder and hand ObserveWith a Deps whose
 * sender either records events or posts to a loopback server. ObserveWith takes the domain from a
 * profile or the environment and the anonymous ID and session from the stored state, so the tests
 * look at both the events and the text left in the file. A sender can outlive the call that
 * started it, which is why the fixture waits for idle before it goes away.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/loopback_http_server.h"
#include "../support/scoped_env.h"
#include "base/fmt.h"
#include "usagestats/config.h"
#include "usagestats/profile.h"
#include "usagestats/jsontext.h"
#include "usagestats/usagestats.h"

namespace usagestats {
namespace {

using namespace std::chrono_literals;
using testsupport::ReadText;
using testsupport::WriteText;

// Every test gets its own configuration folder and an environment free of
// sign-in, profile and proxy variables.
class UsageStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n :
         {"VEXOCLI_USAGE_STATS", "VEXOCLI_PROFILE", "VEXOCLI_BASE_URL", "CLIFETCH_BASE_URL", "VEXOCLI_OIDC_BASE_URL",
          "VEXOCLI_OIDC_ACCESS_TOKEN", "VEXOCLI_OAUTH2_BASE_URL", "VEXOCLI_OAUTH2_ACCESS_TOKEN", "VEXOCLI_OAUTH2_UID",
          "VEXOCLI_OAUTH2_LOGIN_ID", "VEXODS_USAGE_COLLECTOR_URL", "VEXODS_USAGE_MEASUREMENT_ID",
          "VEXODS_USAGE_API_SECRET", "VEXODS_HOSTED_SERVICE_HOST", "http_proxy", "https_proxy", "HTTP_PROXY",
          "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      env_.Unset(n);
    env_.Set("no_proxy", "127.0.0.1");
    // The folder is named here but not created, so a test has no config file until WriteConfig or
    // a save makes one.
    env_.Set("VEXOCLI_CONFIG_DIR", dir_.Path() + "/cfg");
  }
  // The recording sender captures the fixture, and a post can go on after ObserveWith returns.
  // Background work therefore has to end before the members are destroyed and the next test
  // changes the environment.
  void TearDown() override { EXPECT_TRUE(WaitIdle(5s)); }

  std::string ConfigPath() const { return dir_.Path() + "/cfg/config.json"; }
  void WriteConfig(const std::string& text) {
    // The result is ignored because the folder already exists when a test writes its config a
    // second time.
    mkdir((dir_.Path() + "/cfg").c_str(), 0700);
    WriteText(ConfigPath(), text);
  }

  // Dependencies with a sender that records what it would post.
  Deps Recording(std::int64_t now = 1700000000) {
    Deps d;
    // The collector settings are filled in because a report with an empty API secret is dropped
    // before the sender is called. The sender below replaces the network, so nothing is posted to
    // this address.
    d.settings = {"https://collector.invalid/mp/collect", "G-TEST12345", "s3cr3t-s3cr3t-s3cr3t-x", "hosted.example"};
    d.nowUnix = [now] { return now; };
    d.sender = [this](const Settings&, const Event& e) -> base::Result<void> {
      // The sender can run on another thread than the test, so sent_ is touched only under mu_.
      std::lock_guard<std::mutex> lock(mu_);
      sent_.push_back(e);
      return {};
    };
    return d;
  }
  std::vector<Event> Sent() {
    // Returns a copy made under the lock, so a test can go through the events while a late sender
    // is still adding one.
    std::lock_guard<std::mutex> lock(mu_);
    return sent_;
  }

  // Leaves the service domain, user name, anonymous ID and session unset, because filling them is
  // the job of ObserveWith.
  static Event Command(std::string command) {
    Event e;
    e.name = "vexods_command";
    e.appVersion = "0.1.34";
    e.command = std::move(command);
    e.durationMs = 12;
    e.success = true;
    e.errorCategory = "none";
    return e;
  }

  testsupport::ScopedEnv env_;
  testsupport::TempDir dir_;
  std::mutex mu_;
  std::vector<Event> sent_;
};

TEST(UsageStatsEvent, DocumentCarriesEveryParameterInOrder) {
  Event e;
  e.name = "vexods_command";
  e.serviceDomain = "bi.example.com";
  e.appVersion = "0.1.34";
  e.command = "dataset <get> & more";
  e.durationMs = 1234;
  e.success = false;
  e.errorCategory = "backend";
  e.anonymousID = "0123456789abcdef0123456789abcdef";
  e.sessionID = 1700000000;
  e.trialAccount = " 138****5678 ";
  e.userName = "  张三  ";
  EXPECT_EQ(EventDocument(e, 42),
            "{\"client_id\":\"" + ClientID("bi.example.com", e.anonymousID) +
                "\",\"events\":[{\"name\":\"vexods_command\",\"params\":{\"app_version\":\"0.1.34\","
                "\"command\":\"dataset \\u003cget\\u003e \\u0026 more\",\"duration_ms\":1234,"
                "\"engagement_time_msec\":1,\"error_category\":\"backend\",\"service_domain\":\"bi.example.com\","
                "\"session_id\":1700000000,\"success\":false,\"trial_account_masked\":\"138****5678\","
                "\"user_name\":\"张三\"}}]}");

  // Empty trial account and user name are left out; no session falls back to now.
  e.trialAccount = "  ";
  e.userName = "   ";
  e.sessionID = 0;
  std::string doc = EventDocument(e, 42);
  EXPECT_EQ(doc.find("trial_account_masked"), std::string::npos);
  EXPECT_EQ(doc.find("user_name"), std::string::npos);
  // The comma after 42 keeps a longer number that merely starts with 42 from matching.
  EXPECT_NE(doc.find("\"session_id\":42,"), std::string::npos);
}

// The ID is the first 32 hex digits, or 16 bytes, of the SHA-256 digest. The domain is part of the
// hashed text, so one anonymous ID gives different client IDs for different domains.
TEST(UsageStatsEvent, ClientIDIsTheHexPrefixOfTheDigest) {
  // sha256("example.com:0123456789abcdef0123456789abcdef") begins so.
  EXPECT_EQ(ClientID("example.com", "0123456789abcdef0123456789abcdef"), "281ec25e1a411defadd08142e6e92421");
}

// The value is trimmed and compared without regard to case, and only a whole word switches
// reporting off: "offline" starts with "off" but leaves it on. Unset, empty and unknown values
// leave it on as well.
TEST(UsageStatsEvent, SwitchValues) {
  struct Case {
    const char* value;
    bool enabled;
  };
  const Case cases[] = {{"0", false},    {"no", false},  {"off", false}, {"false", false}, {"  Off  ", false},
                        {"FALSE", false}, {"\tNo\n", false}, {"", true},   {"yes", true},     {"1", true},
                        {"offline", true}};
  testsupport::ScopedEnv env;
  env.Unset("VEXOCLI_USAGE_STATS");
  EXPECT_TRUE(EffectiveEnabled());
  for (const Case& c : cases) {
    env.Set("VEXOCLI_USAGE_STATS", c.value);
    EXPECT_EQ(EffectiveEnabled(), c.enabled) << "value " << base::Quote(c.value);
  }
}

TEST(UsageStatsEvent, ErrorCategories) {
  struct Case {
    const char* text;
    const char* category;
  };
  // Single words are not enough to tell some rows apart: "no such host" is a network error, while
  // "no such file or directory" is a local one.
  const Case cases[] = {
      {"token timeout", "auth"},  // the first row wins
      {"401 Unauthorized", "auth"},
      {"TO\u212AEN EXPIRED", "auth"},  // lower-cased beyond ASCII: the Kelvin sign becomes k
      {"字段校验失败", "validation"},
      {"dial tcp: no such host", "network"},
      {"CLI fetch 失败 (GET /api/data-source/1): boom", "backend"},
      {"open /tmp/x.csv: no such file or directory", "local_io"},
      {"something odd", "unknown"},
  };
  // A default Error stands for success, so it has a category of its own and does not end up as
  // "unknown".
  EXPECT_EQ(ErrorCategory(base::Error()), "none");
  for (const Case& c : cases) EXPECT_EQ(ErrorCategory(base::NewError(c.text)), c.category) << c.text;
}

TEST(UsageStatsEvent, DurationIsTruncatedToWholeMilliseconds) {
  // 1999900 ns is 1.9999 ms, which rounding would turn into 2; 999999 ns is just short of 1 ms and
  // gives 0.
  EXPECT_EQ(DurationMillis(std::chrono::nanoseconds(1999900)), 1);
  EXPECT_EQ(DurationMillis(std::chrono::nanoseconds(999999)), 0);
  EXPECT_EQ(DurationMillis(2500ms), 2500);
}

// The query is taken apart, set and put together again in name order. The old measurement_id is
// replaced instead of being sent twice, api_secret is added, and the other members stay. Reserved
// characters in the secret are percent-encoded, so "se/cr=t" becomes se%2Fcr%3Dt and cannot break
// the query.
TEST(UsageStatsEvent, CollectorAddressSetsQueryMembers) {
  Settings s{"https://collector.example/mp/collect?measurement_id=old&z=1&a=x+y", "G-ABC", "se/cr=t", ""};
  EXPECT_EQ(CollectorAddress(s), "https://collector.example/mp/collect?a=x+y&api_secret=se%2Fcr%3Dt&measurement_id=G-ABC&z=1");
  // An address without a scheme or a host gives an empty string instead of a partly built address.
  s.collectorURL = "collector.example/mp/collect";  // no scheme
  EXPECT_EQ(CollectorAddress(s), "");
  s.collectorURL = "https:///mp/collect";  // no host
  EXPECT_EQ(CollectorAddress(s), "");
}

TEST(UsageStatsProfile, Hostnames) {
  struct Case {
    const char* address;
    const char* host;
  };
  // The host is lower-cased, beyond ASCII too, and loses user, port and the brackets of an IPv6
  // address. A bare host name is accepted. A port that is not a number or a space in the host
  // makes the whole address invalid, which gives an empty string just as empty input does.
  const Case cases[] = {{"https://BI.Example.com:8443/x?y", "bi.example.com"},
                        {"bi.example.com", "bi.example.com"},
                        {"https://BÜCHER.example/", "bücher.example"},
                        {"  http://user@bi.example.com/  ", "bi.example.com"},
                        {"http://[::1]:80/", "::1"},
                        {"", ""},
                        {"https://", ""},
                        {"https://bi.example.com:port/", ""},
                        {"https://bad host/", ""}};
  for (const Case& c : cases) EXPECT_EQ(Hostname(c.address), c.host) << c.address;
}

// A number must be exactly 11 digits once trimmed; the first three and last four stay around four
// stars. Input of 10 or 12 digits, with a country prefix or with a letter gives an empty string,
// so an unexpected number is not passed on unmasked.
TEST(UsageStatsProfile, MaskingAndNames) {
  EXPECT_EQ(MaskMainlandMobile(" 13812345678 "), "138****5678");
  for (const char* bad : {"1381234567", "138123456789", "+8613812345678", "1381234567a"})
    EXPECT_EQ(MaskMainlandMobile(bad), "") << bad;
  EXPECT_TRUE(IsMaskedMainlandMobile("138****5678"));
  EXPECT_FALSE(IsMaskedMainlandMobile("1234***"));
  // This text is 11 characters long like a proper mask but has three stars and five closing
  // digits, so checking the length alone would let it through.
  EXPECT_FALSE(IsMaskedMainlandMobile("138***45678"));

  // The limit counts characters, not bytes: each one here takes three bytes in UTF-8, so 450 bytes
  // are cut to 300 and no character is split.
  std::string longName;
  for (int i = 0; i < 150; ++i) longName += "名";
  std::string first100;
  for (int i = 0; i < 100; ++i) first100 += "名";
  EXPECT_EQ(NormalizeUserName(longName), first100);
  EXPECT_EQ(NormalizeUserName("   "), "");
  // U+3000, the wide space of Chinese text, is trimmed like an ordinary blank.
  EXPECT_EQ(NormalizeUserName("\u3000 Ann \u3000"), "Ann");
}

TEST_F(UsageStatsTest, ProfileAttributesFollowTheChosenProfile) {
  WriteConfig(R"({"profiles": {
    "b": {"base_url": "https://b.example.com", "usage_stats_user_name": "Bee"},
    "a": {"base_url": "https://hosted.example/", "domain": "Workshop-42", "login_id": "13812345678",
          "usage_stats_user_name": " Ay "},
    "pat": {"base_url": "https://hosted.example", "auth_method": "personal_token",
            "usage_stats_trial_account_masked": "139****0000", "login_id": "13812345678"},
    "patbad": {"base_url": "https://hosted.example", "auth_method": "personal_token",
               "usage_stats_trial_account_masked": "1234***"}}})");
  auto cfg = LoadConfig();
  ASSERT_TRUE(cfg) << cfg.error().Text();
  EXPECT_EQ(SelectedProfileName(*cfg, ""), "a");  // neither flagged nor "default": first by name
  EXPECT_EQ(CurrentServiceDomain(*cfg, ""), "hosted.example");
  EXPECT_EQ(CurrentUserName(*cfg, ""), "Ay");
  // An account is reported only when the two host arguments agree, as the next check shows with
  // another host. Profile "a" stores a full login_id, which is masked on the way out.
  EXPECT_EQ(CurrentTrialAccountMasked(*cfg, "", "hosted.example", "hosted.example"), "138****5678");
  EXPECT_EQ(CurrentTrialAccountMasked(*cfg, "", "other.example", "hosted.example"), "");
  // With a personal token the stored masked account is used and login_id is ignored, otherwise
  // this would be 138****5678. The stored text must have the form of a mask, so "patbad" gives
  // nothing.
  EXPECT_EQ(CurrentTrialAccountMasked(*cfg, "pat", "hosted.example", "hosted.example"), "139****0000");
  EXPECT_EQ(CurrentTrialAccountMasked(*cfg, "patbad", "hosted.example", "hosted.example"), "");
  EXPECT_EQ(CurrentTrialAccountMasked(*cfg, "b", "b.example.com", "b.example.com"), "");  // no workshop domain
  EXPECT_EQ(CurrentServiceDomain(*cfg, " b "), "b.example.com");
  // A profile asked for by name but not found gives an empty domain; the lookup does not move on
  // to another profile.
  EXPECT_EQ(CurrentServiceDomain(*cfg, "missing"), "");

  env_.Set("VEXOCLI_BASE_URL", "https://env.example.com");
  EXPECT_EQ(CurrentServiceDomain(*cfg, "b"), "b.example.com");  // the profile wins here
  EXPECT_EQ(CurrentServiceDomain(*cfg, "missing"), "env.example.com");

  // External sign-in comes before both the profile and VEXOCLI_BASE_URL. When it is incomplete the
  // domain is empty, because falling back would report the run under a service it may not be
  // using.
  env_.Set("VEXOCLI_OAUTH2_ACCESS_TOKEN", "t");  // external sign-in without its base address
  EXPECT_EQ(CurrentServiceDomain(*cfg, "b"), "");
  EXPECT_EQ(CurrentTrialAccountMasked(*cfg, "", "hosted.example", "hosted.example"), "");
}

// The two results are separate: one variable is enough to count as configured, but a base address
// needs exactly one mode with both its address and its token. Callers can thus tell "not used"
// from "used but incomplete".
TEST_F(UsageStatsTest, ExternalSignInRules) {
  EXPECT_FALSE(ExternalAuthBaseURL().configured);
  env_.Set("VEXOCLI_OIDC_BASE_URL", "https://oidc.example//");
  EXPECT_TRUE(ExternalAuthBaseURL().configured);
  EXPECT_EQ(ExternalAuthBaseURL().baseURL, "");  // the token is missing
  env_.Set("VEXOCLI_OIDC_ACCESS_TOKEN", " tok ");
  EXPECT_EQ(ExternalAuthBaseURL().baseURL, "https://oidc.example");
  // A login ID alone brings in the second mode, so the complete OIDC pair no longer gives an
  // address.
  env_.Set("VEXOCLI_OAUTH2_LOGIN_ID", "me");  // both modes: no base address
  EXPECT_TRUE(ExternalAuthBaseURL().configured);
  EXPECT_EQ(ExternalAuthBaseURL().baseURL, "");
  env_.Unset("VEXOCLI_OIDC_BASE_URL");
  env_.Unset("VEXOCLI_OIDC_ACCESS_TOKEN");
  env_.Set("VEXOCLI_OAUTH2_BASE_URL", "https://oauth.example/");
  EXPECT_EQ(ExternalAuthBaseURL().baseURL, "");  // no token yet
  env_.Set("VEXOCLI_OAUTH2_ACCESS_TOKEN", "t");
  EXPECT_EQ(ExternalAuthBaseURL().baseURL, "https://oauth.example");
}

TEST(UsageStatsConfigDir, Rules) {
  // An explicit folder is used as given, without "vexocli" added. It is trimmed and cleaned first:
  // the double slash shrinks to one, "." goes away and "z/.." cancels out, which leaves /tmp/x/y.
  EXPECT_EQ(ConfigDirFor(" /tmp/x//y/./z/../ ", "/home/u/.config", "/home/u"), "/tmp/x/y");
  EXPECT_EQ(ConfigDirFor("", "/home/u/.config", "/home/u"), "/home/u/.config/vexocli");
  EXPECT_EQ(ConfigDirFor("", std::nullopt, "/home/u"), "/home/u/.config/vexocli");
  // No home directory: no folder at all, never one under the current directory.
  EXPECT_EQ(ConfigDirFor("", std::nullopt, std::nullopt), std::nullopt);
  // In a relative path the first ".." cancels "a" and the second has nothing left to cancel, so it
  // stays. At the root there is no parent, so ".." is dropped.
  EXPECT_EQ(CleanPath("a/../../b"), "../b");
  EXPECT_EQ(CleanPath("/../a"), "/a");
}

TEST_F(UsageStatsTest, NoHomeDirectorySkipsTheReport) {
  env_.Unset("VEXOCLI_CONFIG_DIR");
  env_.Unset("XDG_CONFIG_HOME");
  env_.Unset("HOME");
  // With a valid domain set, the missing folder is what stops the report, not a missing service.
  env_.Set("VEXOCLI_BASE_URL", "https://bi.example.com");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Running inside the temporary folder means that a config folder wrongly made under the current
  // directory would show up there.
  ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
  ObserveWith(Command("dataset list"), Recording());
  EXPECT_EQ(access((dir_.Path() + "/.config").c_str(), F_OK), -1);
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(UsageStatsTest, SessionRollsOverAfterThirtyIdleMinutes) {
  auto cfg = LoadConfig();
  ASSERT_TRUE(cfg);
  auto first = EnsureUsageStatsState(*cfg, 1000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->sessionID, 1000);
  EXPECT_EQ(first->anonymousID.size(), 32u);

  // Loading again before each step acts as a new run that knows only what the last one saved.
  cfg = LoadConfig();
  // The limit is inclusive, and the call also moves the time of the last event to 2800. The next
  // call is measured from there: 4601 - 2800 = 1801, one second too many, so a new session starts
  // with the current time as its ID.
  auto kept = EnsureUsageStatsState(*cfg, 2800);  // exactly 1800 s later
  EXPECT_EQ(kept->sessionID, 1000);
  EXPECT_EQ(kept->anonymousID, first->anonymousID);

  cfg = LoadConfig();
  auto rolled = EnsureUsageStatsState(*cfg, 4601);  // 1801 s after the last event
  EXPECT_EQ(rolled->sessionID, 4601);

  // Within the same second nothing changes, so nothing is written.
  struct stat before {}, after {};
  ASSERT_EQ(stat(ConfigPath().c_str(), &before), 0);
  cfg = LoadConfig();
  auto same = EnsureUsageStatsState(*cfg, 4601);
  ASSERT_TRUE(same);
  ASSERT_EQ(stat(ConfigPath().c_str(), &after), 0);
  // A save puts a new file in place by renaming, which would change the inode, so an equal inode
  // shows that nothing was written.
  EXPECT_EQ(before.st_ino, after.st_ino);
}

// Top-level members are sorted by name while members inside them keep their order. Numbers and
// strings are copied as text, so 1.50, 2e3, the 20-digit integer and the escapes survive, which
// parsing and printing them again could change.
TEST_F(UsageStatsTest, SaveKeepsEveryOtherMemberAsWritten) {
  WriteConfig(
      "{\"zeta\": 1.50, \"big\": 12345678901234567890,\n"
      " \"profiles\": {\"b\": {\"base_url\": \"https://b.example.com/\", \"name\": \"B\\u00e9\",\n"
      "   \"extra\": [1, 2e3, {\"x\": null}], \"is_default\": false}},\n"
      " \"alpha\": \"a\\/b<&>\", \"usage_stats\": {\"anonymous_id\": \"old\", \"session_id\": 5},\n"
      " \"empty\": {}, \"list\": [ ]}\n");
  auto cfg = LoadConfig();
  ASSERT_TRUE(cfg) << cfg.error().Text();
  // The stored session has no update time, so it counts as expired and 5 gives way to the current
  // time, while the anonymous ID "old" is kept.
  ASSERT_TRUE(EnsureUsageStatsState(*cfg, 1700000000));
  const std::string expected =
      "{\n"
      "  \"alpha\": \"a\\/b<&>\",\n"
      "  \"big\": 12345678901234567890,\n"
      "  \"empty\": {},\n"
      "  \"list\": [],\n"
      "  \"profiles\": {\n"
      "    \"b\": {\n"
      "      \"base_url\": \"https://b.example.com/\",\n"
      "      \"name\": \"B\\u00e9\",\n"
      "      \"extra\": [\n"
      "        1,\n"
      "        2e3,\n"
      "        {\n"
      "          \"x\": null\n"
      "        }\n"
      "      ],\n"
      "      \"is_default\": false\n"
      "    }\n"
      "  },\n"
      "  \"usage_stats\": {\n"
      "    \"anonymous_id\": \"old\",\n"
      "    \"session_id\": 1700000000,\n"
      "    \"session_updated_at\": 1700000000\n"
      "  },\n"
      "  \"zeta\": 1.50\n"
      "}";
  EXPECT_EQ(ReadText(ConfigPath()), expected);

  // Saving the file it wrote changes only the usage member.
  cfg = LoadConfig();
  ASSERT_TRUE(EnsureUsageStatsState(*cfg, 1700000100));
  std::string again = expected;
  // The 32 is the length of the replaced text: 20 for the quoted name, 2 for colon and space, 10
  // for the digits. Only 100 s have passed, so session_id stays.
  again.replace(again.find("\"session_updated_at\": 1700000000"), 32, "\"session_updated_at\": 1700000100");
  EXPECT_EQ(ReadText(ConfigPath()), again);
}

TEST_F(UsageStatsTest, NewFileAndFolderArePrivate) {
  // Neither "a" nor "b" exists yet, so the save has to create both levels.
  env_.Set("VEXOCLI_CONFIG_DIR", dir_.Path() + "/a/b/");
  auto cfg = LoadConfig();
  ASSERT_TRUE(cfg);
  ASSERT_TRUE(EnsureUsageStatsState(*cfg, 1700000000));
  struct stat st {};
  ASSERT_EQ(stat((dir_.Path() + "/a/b/config.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir_.Path() + "/a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string text = ReadText(dir_.Path() + "/a/b/config.json");
  EXPECT_EQ(text.rfind("{\n  \"usage_stats\": {\n    \"anonymous_id\": \"", 0), 0u) << text;
  EXPECT_NE(text.back(), '\n');
}

TEST_F(UsageStatsTest, SaveAppliesTheMemberToTheFileAsItIsNow) {
  WriteConfig(R"({"profiles": {"a": {"base_url": "https://a.example.com"}}})");
  // A mode other than the 0600 of a new file shows whether the replacement takes over the old
  // mode.
  chmod(ConfigPath().c_str(), 0640);
  auto cfg = LoadConfig();
  ASSERT_TRUE(cfg);
  // The sibling saves a new login after we read the file.
  WriteText(ConfigPath(), R"({"profiles": {"a": {"base_url": "https://a.example.com"}, "new": {"token": "T"}}})");
  // cfg still holds the content without "new", so writing it back whole would lose that login. The
  // save reads the file again and replaces just the usage member.
  ASSERT_TRUE(EnsureUsageStatsState(*cfg, 1700000000));
  std::string text = ReadText(ConfigPath());
  EXPECT_NE(text.find("\"new\": {\n      \"token\": \"T\"\n    }"), std::string::npos) << text;
  EXPECT_NE(text.find("\"usage_stats\""), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(ConfigPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the file keeps its mode
}

TEST_F(UsageStatsTest, UnreadableFilesAreNeverRewritten) {
  // Besides broken JSON, these are valid documents with a member of the wrong type. Session
  // numbers must be plain integer text that fits 64 signed bits: 1e3 is refused although its value
  // is whole, and 9223372036854775808 is one above the maximum.
  const std::string cases[] = {"not json",
                               "[1, 2]",
                               "null",
                               R"({"profiles": []})",
                               R"({"profiles": {"a": 5}})",
                               R"({"profiles": {"a": {"is_default": "yes"}}})",
                               R"({"profiles": {"a": {"name": 1}}})",
                               R"({"usage_stats": {"session_id": 1.5}})",
                               R"({"usage_stats": {"session_id": 1e3}})",
                               R"({"usage_stats": {"session_updated_at": "5"}})",
                               R"({"usage_stats": {"session_id": 9223372036854775808}})",
                               R"({"usage_stats": {"anonymous_id": 5}})",
                               R"({"usage_stats": [1]})",
                               "{\"a\": 1} trailing"};
  for (const std::string& text : cases) {
    WriteConfig(text);
    EXPECT_FALSE(LoadConfig()) << text;
    ObserveWith(Command("dataset list"), Recording());
    EXPECT_EQ(ReadText(ConfigPath()), text);
  }
  EXPECT_TRUE(Sent().empty());

  // A file that turns unreadable between reading and saving is left alone too.
  WriteConfig(R"({"profiles": {}})");
  auto cfg = LoadConfig();
  ASSERT_TRUE(cfg);
  WriteText(ConfigPath(), "{broken");
  // The save parses the file again before replacing it, so it fails here even though cfg was
  // loaded without trouble.
  EXPECT_FALSE(EnsureUsageStatsState(*cfg, 1700000000));
  EXPECT_EQ(ReadText(ConfigPath()), "{broken");
}

TEST_F(UsageStatsTest, CrashBetweenWriteAndRenameLeavesTheOldFile) {
  const std::string original = R"({"profiles": {"a": {"base_url": "https://a.example.com"}}})";
  WriteConfig(original);
  // The crash happens in a forked child, so the test itself survives to look at the file.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto cfg = LoadConfig();
    SaveHooks die;
    die.beforeRename = [] { _exit(0); };  // the process dies here
    if (cfg) EnsureUsageStatsState(*cfg, 1700000000, die);
    // Code 3 means that loading failed or the save returned without reaching the hook; only the
    // hook exits with 0. _exit also keeps the child from running the test program's own exit
    // handlers.
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the hook did not run";
  EXPECT_EQ(ReadText(ConfigPath()), original);

  // The next run saves normally.
  auto cfg = LoadConfig();
  // Whatever the dead process left in the folder must not block a later save.
  ASSERT_TRUE(cfg);
  ASSERT_TRUE(EnsureUsageStatsState(*cfg, 1700000000));
  EXPECT_NE(ReadText(ConfigPath()).find("\"usage_stats\""), std::string::npos);
}

TEST_F(UsageStatsTest, SaveReplacesTheFileBehindALink) {
  mkdir((dir_.Path() + "/real").c_str(), 0700);
  WriteText(dir_.Path() + "/real/config.json", R"({"profiles": {}})");
  mkdir((dir_.Path() + "/cfg").c_str(), 0700);
  ASSERT_EQ(symlink((dir_.Path() + "/real/config.json").c_str(), ConfigPath().c_str()), 0);
  auto cfg = LoadConfig();
  ASSERT_TRUE(cfg);
  ASSERT_TRUE(EnsureUsageStatsState(*cfg, 1700000000));
  struct stat st {};
  // Renaming onto the link's own path would replace the link with a plain file and leave the real
  // one stale. lstat looks at the link itself, where stat would follow it and hide that.
  ASSERT_EQ(lstat(ConfigPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(ReadText(dir_.Path() + "/real/config.json").find("\"usage_stats\""), std::string::npos);
}

TEST_F(UsageStatsTest, ObserveFillsTheEventAndKeepsTheAnonymousID) {
  WriteConfig(R"({"profiles": {"default": {"base_url": "https://BI.example.com/", "usage_stats_user_name": "Ann"}}})");
  ObserveWith(Command("dataset list"), Recording(1700000000));
  // The second run comes 100 s later, within the 1800 s limit, so it takes both the session and
  // the anonymous ID from the file the first run saved.
  ObserveWith(Command("dataset get"), Recording(1700000100));
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].serviceDomain, "bi.example.com");
  EXPECT_EQ(sent[0].userName, "Ann");
  EXPECT_EQ(sent[0].sessionID, 1700000000);
  EXPECT_EQ(sent[1].sessionID, 1700000000);
  EXPECT_EQ(sent[0].anonymousID.size(), 32u);
  EXPECT_EQ(sent[0].anonymousID, sent[1].anonymousID);
  EXPECT_NE(ReadText(ConfigPath()).find(sent[0].anonymousID), std::string::npos);
}

TEST_F(UsageStatsTest, ObserveSendsNothingWithoutACommandDomainOrConsent) {
  // Blank command: dropped before the file is read (a broken file stays as is).
  WriteConfig("{broken");
  ObserveWith(Command("  "), Recording());
  EXPECT_EQ(ReadText(ConfigPath()), "{broken");
  // With the file gone, its mere existence later tells whether one of the blocked runs saved
  // something.
  unlink(ConfigPath().c_str());

  // No service domain anywhere: nothing sent, no file written.
  ObserveWith(Command("dataset list"), Recording());
  EXPECT_EQ(access(ConfigPath().c_str(), F_OK), -1);

  // External sign-in with only a token: empty domain.
  env_.Set("VEXOCLI_BASE_URL", "https://bi.example.com");
  env_.Set("VEXOCLI_OIDC_ACCESS_TOKEN", "tok");
  ObserveWith(Command("dataset list"), Recording());
  env_.Unset("VEXOCLI_OIDC_ACCESS_TOKEN");

  // Switched off.
  env_.Set("VEXOCLI_USAGE_STATS", " OFF ");
  ObserveWith(Command("dataset list"), Recording());
  env_.Unset("VEXOCLI_USAGE_STATS");

  // Empty collector settings: nothing posted and the user's file untouched.
  Deps noCollector = Recording();
  noCollector.settings.apiSecret.clear();
  ObserveWith(Command("dataset list"), noCollector);

  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(access(ConfigPath().c_str(), F_OK), -1);

  // The same command with the same base address goes out once nothing blocks it, so the empty
  // results above come from the blocking conditions and not from the setup.
  ObserveWith(Command("dataset list"), Recording());
  EXPECT_EQ(Sent().size(), 1u);
}

// The real post, against a collector on the loopback interface.
Deps Posting(const testsupport::LoopbackHTTPServer& server) {
  // Starts from the default dependencies to keep the real sender and replaces just the settings
  // and the clock. The address already has a query, so the rewriting of its members is tested over
  // the wire too.
  Deps d = DefaultDeps();
  d.settings = {server.URL("/mp/collect?measurement_id=old&keep=1"), "G-TEST12345", "s3cr3t-s3cr3t-s3cr3t-x", ""};
  d.nowUnix = [] { return std::int64_t{1700000000}; };
  return d;
}

TEST_F(UsageStatsTest, PostsTheEventToTheCollector) {
  env_.Set("VEXOCLI_BASE_URL", "https://bi.example.com");
  testsupport::LoopbackHTTPServer server(0ms);
  ObserveWith(Command("dataset list"), Posting(server));
  // The request has to have arrived before the first element is read.
  ASSERT_TRUE(server.WaitForRequests(1, 2s));
  auto req = server.Requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/mp/collect?api_secret=s3cr3t-s3cr3t-s3cr3t-x&keep=1&measurement_id=G-TEST12345");
  EXPECT_NE(req.headers.find("Content-Type: application/json"), std::string::npos) << req.headers;

  auto cfg = LoadConfig();
  ASSERT_TRUE(cfg);
  Event want = Command("dataset list");
  want.serviceDomain = "bi.example.com";
  want.anonymousID = cfg->usageStats.anonymousID;
  want.sessionID = 1700000000;
  // The expected body is built with the anonymous ID from the saved file, which ties the post to
  // the stored state. The 0 has no effect because the session is set.
  EXPECT_EQ(req.body, EventDocument(want, 0));
}

TEST_F(UsageStatsTest, ACollectorThatNeverAnswersHoldsTheRunAtMost500ms) {
  env_.Set("VEXOCLI_BASE_URL", "https://bi.example.com");
  // Held by pointer so that the test can destroy the server while the post is still waiting for
  // it.
  auto server = std::make_unique<testsupport::LoopbackHTTPServer>(-1ms);
  auto start = std::chrono::steady_clock::now();
  ObserveWith(Command("dataset list"), Posting(*server));
  auto took = std::chrono::steady_clock::now() - start;
  // The post's own time-out is 3 s: well under that shows the run stopped
  // waiting at 500 ms, with room left for a loaded machine's disk.
  EXPECT_LT(took, 1500ms);
  // A much earlier return would mean that the run had not waited for the post at all.
  EXPECT_GE(took, 450ms);
  EXPECT_TRUE(server->WaitForRequests(1, 1s));
  EXPECT_TRUE(BackgroundWorkPending());  // abandoned, still running
  server.reset();                        // closing the connection ends the post
  EXPECT_TRUE(WaitIdle(5s));
}

TEST_F(UsageStatsTest, FailuresNeverShowTheSecret) {
  Settings s{"http://127.0.0.1:1/mp/collect", "G-TEST12345", "s3cr3t-s3cr3t-s3cr3t-x", ""};
  Event e = Command("dataset list");
  // The secret is part of the address's query, so an error text that quotes the address would
  // reveal it. Nothing is expected to listen on port 1, which makes the post fail at once.
  auto r = SendToGA(s, e);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text().find("s3cr3t"), std::string::npos) << r.error().Text();
}

TEST(UsageStatsExit, FlushesAndDoesNotWaitForAPostStillRunning) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    // Output to a pipe is buffered and this text has no newline, so the parent sees it only if
    // ExitProcess flushes.
    std::printf("buffered output");
    Event e;
    SendBestEffort(e, Settings{}, [](const Settings&, const Event&) -> base::Result<void> {
      std::this_thread::sleep_for(3s);
      return {};
    }, 10ms);
    // The sender sleeps 3 s but is waited for only 10 ms, so work is still pending and the code is
    // 7. The parent's 2 s limit lies below the sleep, so passing it shows that the exit did not
    // wait.
    ExitProcess(BackgroundWorkPending() ? 7 : 8);
  }
  // The parent must close its own write end, or the read loop below would never see the end of the
  // output.
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(out, "buffered output");
}

TEST(UsageStatsJSONText, ReindentKeepsTokens) {
  // The string holds an escaped quote and a brace; neither may end the string or the object around
  // it.
  EXPECT_EQ(Reindent(R"( { "a" : [ ] , "b":{"c":"x\"}y"} } )", 0),
            "{\n  \"a\": [],\n  \"b\": {\n    \"c\": \"x\\\"}y\"\n  }\n}");
  EXPECT_EQ(Quote("a\"<\b\x01\xff\u2028é"), "\"a\\\"\\u003c\\u0008\\u0001\\ufffd\\u2028é\"");
}

TEST_F(UsageStatsTest, NumbersAreKeptAndReadByTheirText) {
  // Integers of the usage member are read exactly from their text, and
  // numbers beyond a double's range elsewhere keep the file usable.
  WriteConfig(R"({"huge": [1e400, -1e400], "usage_stats": {"anonymous_id": "\u0061b",)"
              R"( "session_id": 9223372036854775807, "session_updated_at": 9223372036854775806}})");
  auto cfg = LoadConfig();
  ASSERT_TRUE(cfg) << cfg.error().Text();
  EXPECT_EQ(cfg->usageStats.anonymousID, "ab");
  // This is the largest signed 64-bit value; going through a double would round it up to one that
  // no longer fits.
  EXPECT_EQ(cfg->usageStats.sessionID, 9223372036854775807LL);
  EXPECT_EQ(cfg->usageStats.sessionUpdatedAt, 9223372036854775806LL);
  cfg->usageStats.sessionUpdatedAt = 1700000000;
  ASSERT_TRUE(SaveUsageStats(*cfg));
  EXPECT_EQ(ReadText(ConfigPath()),
            "{\n  \"huge\": [\n    1e400,\n    -1e400\n  ],\n  \"usage_stats\": {\n    \"anonymous_id\": \"ab\",\n"
            "    \"session_id\": 9223372036854775807,\n    \"session_updated_at\": 1700000000\n  }\n}");

  // A member nested thousands deep is kept as it is.
  std::string deep;
  // The save has to parse and indent all 5000 levels, and the second load shows that what it wrote
  // can still be read.
  for (int i = 0; i < 5000; ++i) deep += "[";
  for (int i = 0; i < 5000; ++i) deep += "]";
  WriteConfig(R"({"deep": )" + deep + "}");
  cfg = LoadConfig();
  ASSERT_TRUE(cfg) << cfg.error().Text();
  ASSERT_TRUE(EnsureUsageStatsState(*cfg, 1700000000));
  cfg = LoadConfig();
  ASSERT_TRUE(cfg) << cfg.error().Text();
  EXPECT_EQ(cfg->usageStats.sessionID, 1700000000);
}

}  // namespace
}  // namespace usagestats
