/*
 * Runs the connector list and detail handlers against a fake API client and compares the exact
 * text they write. Each HandlerEnv bundles flags, canned replies and a captured output stream. The
 * list is found in one of several reply shapes and becomes a table or CSV; a reply that cannot be
 * read that way is passed through as it came, and a failed request becomes an error with a prefix.
 * The last test goes through the whole command tree, where the client is replaced by way of the
 * program's factory.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/connector/connector.h"
#include "commands/root.h"
#include "../support/fake_api_client.h"

namespace commands {
namespace {

using testsupport::HandlerEnv;

TEST(ConnectorList, ArraySourcesAndStatus) {
  // A status that is not empty wins over "enabled", so mysql shows BETA although it is disabled.
  // An empty one falls back to the flag, and only a boolean true gives ENABLED: "yes" counts as
  // DISABLED. Elements that are not objects are dropped.
  const std::string list =
      R"([{"cnId":"mysql","name":"MySQL","cnType":"DATABASE","status":"BETA","enabled":false},
          {"cnId":"pg","name":"PostgreSQL","cnType":"DATABASE","status":"","enabled":true},
          {"cnId":"ora","name":"Oracle","enabled":"yes"},
          "skip"])";
  const std::string want = "cnId,名称,类型,状态\nmysql,MySQL,DATABASE,BETA\npg,PostgreSQL,DATABASE,ENABLED\nora,Oracle,,DISABLED\n";
  for (const std::string& response :
       {R"({"response":)" + list + "}", R"({"response":{"connectors":)" + list + "}}", R"({"connectors":)" + list + "}"}) {
    // A fresh environment for each reply, because the output stream collects everything written to
    // it.
    HandlerEnv h;
    h.env.flags.format = "csv";
    h.api->Reply("GET", "/api/connectors", response);
    ASSERT_TRUE(runConnectorList(h.env));
    EXPECT_EQ(h.out.str(), want) << response;
  }
  HandlerEnv h;
  h.api->Reply("GET", "/api/connectors", R"({"connectors":[{"cnId":"a"}]})");
  ASSERT_TRUE(runConnectorList(h.env));
  // Widths count screen columns, two for each Chinese character: 名称 fills its four dashes, and 状态
  // gets four blanks to reach the eight of DISABLED.
  EXPECT_EQ(h.out.str(), "# 数据连接器列表\n\ncnId  名称  类型  状态    \n----  ----  ----  --------\na                 DISABLED\n\n共 1 个连接器\n");
}

// The list's connectors are turned into rows while the text is decoded; of a
// repeated member the last one stands, as when the document is read whole.
TEST(ConnectorList, RepeatedMembersLastStands) {
  struct Case {
    const char* response;
    const char* out;  // nullptr: the text as it came
  };
  // Rows taken from an earlier member must be dropped when a later one replaces it, even by
  // something unusable. A usable "response" beats a top-level "connectors" in either order, and a
  // "connectors" nested elsewhere is ignored. The truncated reply shows that no row may be written
  // before the whole text has been decoded.
  const Case cases[] = {
      {R"({"response":[{"cnId":"a"}],"response":[{"cnId":"b"},{"cnId":"c"}]})", "cnId,名称,类型,状态\nb,,,DISABLED\nc,,,DISABLED\n"},
      {R"({"response":[{"cnId":"a"}],"response":[]})", "cnId,名称,类型,状态\n"},
      {R"({"response":{"connectors":[{"cnId":"a"}]},"response":{"connectors":[{"cnId":"b"}]}})", "cnId,名称,类型,状态\nb,,,DISABLED\n"},
      {R"({"response":{"connectors":[{"cnId":"a"}]},"response":{"other":1}})", nullptr},
      {R"({"response":{"connectors":[{"cnId":"a"}],"connectors":"x"}})", nullptr},
      {R"({"response":[{"cnId":"a"}],"response":"x","connectors":[{"cnId":"t"}]})", "cnId,名称,类型,状态\nt,,,DISABLED\n"},
      {R"({"connectors":[{"cnId":"t"}],"response":[{"cnId":"r"}]})", "cnId,名称,类型,状态\nr,,,DISABLED\n"},
      {R"({"x":{"connectors":[{"cnId":"a"}]},"connectors":[{"cnId":"b","tags":[{"connectors":[1]}]}]})", "cnId,名称,类型,状态\nb,,,DISABLED\n"},
      {R"({"response":[{"cnId":"a"}],"response":[{"cnId":"b"})", nullptr},  // truncated after the rows
  };
  for (const Case& c : cases) {
    HandlerEnv h;
    h.env.flags.format = "csv";
    h.api->Reply("GET", "/api/connectors", c.response);
    ASSERT_TRUE(runConnectorList(h.env));
    EXPECT_EQ(h.out.str(), c.out ? std::string(c.out) : std::string(c.response) + "\n") << c.response;
  }
}

TEST(ConnectorList, TextAsItCame) {
  struct Case {
    const char* response;
    bool raw;
  };
  // An unknown shape and text that is not JSON still count as success. The raw flag skips the
  // table even for a list that could be read.
  const Case cases[] = {{R"({"response":{"items":[]}})", false}, {"<html>", false}, {R"({"connectors":[]})", true}};
  for (const Case& c : cases) {
    HandlerEnv h;
    h.env.flags.raw = c.raw;
    h.api->Reply("GET", "/api/connectors", c.response);
    ASSERT_TRUE(runConnectorList(h.env));
    EXPECT_EQ(h.out.str(), std::string(c.response) + "\n");
  }
  HandlerEnv h;
  h.api->Fail("GET", "/api/connectors", base::NewError("down"));
  auto r = runConnectorList(h.env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "获取连接器列表失败: down");
}

TEST(ConnectorGet, PayloadRawAndErrors) {
  struct Case {
    const char* response;
    bool raw;
    const char* out;
  };
  const Case cases[] = {
      {R"({"response":{"cnId":"mysql","a&b":1}})", false, "{\n  \"a\\u0026b\": 1,\n  \"cnId\": \"mysql\"\n}\n"},
      {R"({"response":{"cnId":"mysql"}})", true, "{\"response\":{\"cnId\":\"mysql\"}}\n"},
      {"not json", false, "not json\n"},
  };
  for (const Case& c : cases) {
    HandlerEnv h;
    h.env.flags.raw = c.raw;
    h.api->Reply("GET", "/api/connector/mysql", c.response);
    ASSERT_TRUE(runConnectorGet(h.env, "mysql"));
    EXPECT_EQ(h.out.str(), c.out);
  }
  HandlerEnv h;
  h.api->Fail("GET", "/api/connector/mysql", base::NewError("404"));
  auto r = runConnectorGet(h.env, "mysql");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "获取连接器详情失败: 404");
}

TEST(ConnectorTree, ListTakesAnyArguments) {
  auto p = NewProgram();
  auto fake = std::make_shared<testsupport::FakeAPIClient>();
  fake->Reply("GET", "/api/connectors", R"({"connectors":[]})");
  // The lambda holds its own shared_ptr, so the fake lives as long as the program's factory does.
  p->client = [fake] { return base::Result<std::shared_ptr<clifetch::APIClient>>(fake); };
  std::ostringstream out, err;
  p->root->SetOut(&out);
  p->root->SetErr(&err);
  ASSERT_TRUE(ExecuteC(*p, {"connector", "list", "extra", "words"}, cli::Platform{}).result);
  // An empty list prints a placeholder and no total line.
  EXPECT_EQ(out.str(), "# 数据连接器列表\n\n(无数据)\n");
  // The fake has no reply for a detail request; the argument count is what refuses this call.
  auto r = ExecuteC(*p, {"connector", "get"}, cli::Platform{});
  ASSERT_FALSE(r.result);
  EXPECT_EQ(r.result.error().Text(), "accepts 1 arg(s), received 0");
}

}  // namespace
}  // namespace commands
