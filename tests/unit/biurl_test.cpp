/*
 * Pins down how links to the BI web pages are built: joining a base URL with one escaped id
 * segment, finding that base URL, and turning a JSON array of directories into one path text. The
 * tests share no state. The base URL test clears the environment and points the config directory
 * at a temporary one before its first lookup, because both feed the result.
 */
#include <gtest/gtest.h>

#include "../support/fake_api_client.h"
#include "../support/scoped_env.h"
#include "base/json.h"
#include "biurl/biurl.h"

namespace biurl {
namespace {

TEST(Biurl, JoinTrimsAndEscapesOneSegment) {
  struct Case {
    const char* base;
    const char* id;
    const char* suffix;
    const char* want;
  } cases[] = {
      {"https://bi.example.com//", "  ds1 ", "details/overview", "https://bi.example.com/data-source/ds1/details/overview"},
      {" https://bi.example.com ", "a/b", "", "https://bi.example.com/data-source/a%2Fb"},
      {"https://bi.example.com", "销", "", "https://bi.example.com/data-source/%E9%94%80"},
      {"https://bi.example.com", "@-_.~$&+:=Az09", "", "https://bi.example.com/data-source/@-_.~$&+:=Az09"},
      {"https://bi.example.com", "a b;c,d?e#f%g", "", "https://bi.example.com/data-source/a%20b%3Bc%2Cd%3Fe%23f%25g"},
      {"", "ds1", "details/overview", ""},
      {"///", "ds1", "", ""},
      {"https://bi.example.com", " \t", "details/overview", ""},
  };
  // An empty want means no link at all: a base of only slashes or an id of only blanks gives ""
  // rather than a partial URL. The slash in the id "a/b" becomes %2F, while the one in the suffix
  // "details/overview" is kept.
  for (const Case& c : cases)
    EXPECT_EQ(join(c.base, "data-source", c.id, c.suffix), c.want) << c.base << " | " << c.id;
}

TEST(Biurl, BaseURLFromTheBridgeClientOrTheEnvironment) {
  testsupport::ScopedEnv env;
  for (const char* v : {"VEXOCLI_OIDC_BASE_URL", "VEXOCLI_OIDC_ACCESS_TOKEN", "VEXOCLI_OAUTH2_BASE_URL",
                        "VEXOCLI_OAUTH2_ACCESS_TOKEN", "VEXOCLI_OAUTH2_UID", "VEXOCLI_OAUTH2_LOGIN_ID",
                        "VEXOCLI_BASE_URL", "CLIFETCH_BASE_URL", "VEXOCLI_PROFILE"})
    env.Unset(v);
  testsupport::TempDir dir;
  testsupport::WriteText(dir.File("config.json"),
                         R"({"profiles": {"default": {"base_url": " https://profile.example// "}}})");
  env.Set("VEXOCLI_CONFIG_DIR", dir.Path());

  clifetch::Client bridge("/bin/true", clifetch::CLIKind::kVexocli);
  testsupport::FakeAPIClient fake;
  EXPECT_EQ(BaseURL(&bridge), "https://profile.example");
  // Without the bridge client only the environment counts.
  EXPECT_EQ(BaseURL(nullptr), "");
  EXPECT_EQ(BaseURL(&fake), "");

  // A blank variable counts as unset, so two spaces here let CLIFETCH_BASE_URL through. Once this
  // one holds a URL it wins, although the other is still set.
  env.Set("VEXOCLI_BASE_URL", "  ");
  env.Set("CLIFETCH_BASE_URL", " https://clifetch.example/ ");
  EXPECT_EQ(BaseURL(nullptr), "https://clifetch.example");
  env.Set("VEXOCLI_BASE_URL", "https://vexocli.example//");
  EXPECT_EQ(BaseURL(&fake), "https://vexocli.example");
}

TEST(Biurl, DirPathNamesOfObjectElements) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"([{"dirName":"根目录"},{"dirName":"  "},{"dirName":" 销售 "}])", "根目录>销售"},
      {R"([{"dirName":"a"},"b",{"dirName":3},{"name":"c"},{"dirName":"d"}])", "a>d"},
      {R"([])", ""},
      {R"({"dirName":"a"})", ""},
      {R"("a>b")", ""},
  };
  for (const Case& c : cases) {
    auto v = base::json::Parse(c.json);
    ASSERT_TRUE(v) << c.json;
    // Elements without a usable string name are skipped and leave no empty step: five elements
    // with two good names give "a>d".
    EXPECT_EQ(DirPath(*v), c.want) << c.json;
  }
  EXPECT_EQ(DirPath(base::json::Value()), "");
}

}  // namespace
}  // namespace biurl
