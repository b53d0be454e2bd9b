/*
 * Checks the way from a raw server reply to an accepted target directory: judging the reply body,
 * fetching the tree, finding and describing nodes, and validating an ID given by a user. Many of
 * the tests share one small tree with deliberate gaps, either parsed directly or served by a fake
 * client. The fake must be given its reply before the code under test runs, and it records the
 * calls made, which shows when no request was sent. Failures gain a prefix at each layer while the
 * first error stays findable inside. Messages are mostly compared whole, so a change of wording
 * has to be made here too.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../support/fake_api_client.h"
#include "base/json.h"
#include "commands/dataset/dirtree.h"

namespace commands {
namespace {

using base::json::Value;

// The root's "type" is not DIRECTORY; 销售 has no parentDirId; ds8 has no
// "type"; "junk" is not an object.
constexpr const char* kTree = R"({"result":"ok","response":{"id":"root","name":"根目录","type":"ROOT","contents":[
  {"id":"d1","name":"财务","type":"DIRECTORY","parentDirId":"root","contents":[]},
  {"id":"d2","name":"销售","type":"DIRECTORY","contents":[
    {"id":"d3","name":"日报","type":"DIRECTORY","parentDirId":"d2","contents":[
      {"id":"ds9","name":"订单","type":"DATASET"}]},
    {"id":"ds8","name":"无类型"},
    "junk",
    {"name":"无 ID","type":"DIRECTORY","contents":[{"id":"d4","name":"深处","type":"DIRECTORY"}]}]}]}})";

// payloadOf takes off the outer object with result and response, so the walks start at the node
// with ID root. Lookups return pointers to nodes, so a test must keep the returned value in a
// local variable for as long as it uses them.
Value TreeRoot() {
  auto v = base::json::Parse(kTree);
  EXPECT_TRUE(v);
  return base::json::payloadOf(*v);
}

TEST(DatasetDirTree, CheckDirAPIBody) {
  // A result passes if it is ok in any case tried, empty, missing or not a text, and an error
  // passes if it is null, an empty object or neither text nor object. An error with content
  // refuses the reply even beside result ok. A bad result without an error text quotes the raw
  // body instead, and an error object without a usable message is printed indented with sorted
  // members, so code comes before message.
  struct Case {
    const char* body;
    const char* wantErr;  // null: accepted
  } cases[] = {
      {R"({"result":"ok"})", nullptr},
      {R"({"result":"OK"})", nullptr},
      {R"({"response":{}})", nullptr},
      {R"({"error":{}})", nullptr},
      {R"({"result":"","error":null})", nullptr},
      {R"({"result":5,"error":7})", nullptr},
      {R"({"result":"fail","error":{"message":"x"}})", R"(服务端返回 result="fail": x)"},
      {R"({"result":"fail"})", R"(服务端返回 result="fail": {"result":"fail"})"},
      {R"({"result":"a\"b"})", R"(服务端返回 result="a\"b": {"result":"a\"b"})"},
      {R"({"error":"目录不存在"})", "目录不存在"},
      {R"({"result":"ok","error":{"message":"重名"}})", "重名"},
      {R"({"error":{"code":1}})", "{\n  \"code\": 1\n}"},
      {R"({"error":{"message":"","code":2}})", "{\n  \"code\": 2,\n  \"message\": \"\"\n}"},
      {"not json", "响应不是合法 JSON: "},
      {"[1]", "响应不是合法 JSON: "},
  };
  for (const Case& c : cases) {
    auto r = checkDirAPIBody(c.body);
    if (!c.wantErr) {
      // What follows << is evaluated when the check fails, so error() is not read on a success.
      EXPECT_TRUE(r) << c.body << ": " << r.error().Text();
      continue;
    }
    ASSERT_FALSE(r) << c.body;
    std::string want = c.wantErr;
    // What stands between the prefix and the raw text is left open, so both ends are compared. The
    // body [1] is valid JSON but no object, and gets the same message.
    if (want.starts_with("响应不是合法 JSON: ")) {
      EXPECT_TRUE(r.error().Text().starts_with(want)) << r.error().Text();
      EXPECT_TRUE(r.error().Text().ends_with(std::string("; raw=") + c.body)) << r.error().Text();
    } else {
      EXPECT_EQ(r.error().Text(), want) << c.body;
    }
  }
}

TEST(DatasetDirTree, FetchReadsTheTreeAndWrapsFailures) {
  testsupport::FakeAPIClient api;
  api.Reply("GET", std::string(kDatasetDirTreePath), kTree);
  auto root = fetchDatasetDirTree(api);
  ASSERT_TRUE(root) << root.error().Text();
  EXPECT_EQ((*root)["id"].AsString(), "root");
  // The path is spelled out here, so a changed constant is noticed. Exactly one GET with an empty
  // body is allowed.
  EXPECT_EQ(api.calls, (std::vector<testsupport::RecordedCall>{{"GET", "/api/directory/DATA_SET/authorized-tree", ""}}));

  base::Error bridge = base::NewError("CLI fetch 失败 (GET /api/directory/DATA_SET/authorized-tree): boom");
  testsupport::FakeAPIClient failing;
  failing.Fail("GET", std::string(kDatasetDirTreePath), bridge);
  auto failed = fetchDatasetDirTree(failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "获取数据集目录树失败: " + bridge.Text());
  // The text alone would also match if the cause had been flattened into a string; this needs the
  // original error to be kept in the chain.
  EXPECT_TRUE(failed.error().Is(bridge));

  // Here the request itself succeeds and the body refuses. The prefix is the same as for a failed
  // request, followed by the text of the body check.
  testsupport::FakeAPIClient refusing;
  refusing.Reply("GET", std::string(kDatasetDirTreePath), R"({"result":"fail","error":"no"})");
  auto refused = fetchDatasetDirTree(refusing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), R"(获取数据集目录树失败: 服务端返回 result="fail": no)");
}

TEST(DatasetDirTree, FindNodeWithItsParent) {
  Value root = TreeRoot();
  // The parent is the node's own parentDirId if it has one, else the ID of the node above. So d2
  // gets root from its position, and d4 gets an empty parent because the node above has no ID.
  // That same node is why the empty ID is tried: a missing ID must not match it.
  struct Case {
    const char* id;
    bool found;
    const char* name;
    const char* parent;
    bool isRoot;
  } cases[] = {
      {"root", true, "根目录", "", true},
      {"d1", true, "财务", "root", false},  // own parentDirId
      {"d2", true, "销售", "root", false},  // the node above
      {"d3", true, "日报", "d2", false},
      {"ds9", true, "订单", "d3", false},
      {"d4", true, "深处", "", false},  // found under a node without an ID
      {"nope", false, "", "", false},
      {"", false, "", "", false},
  };
  for (const Case& c : cases) {
    auto got = findDatasetDirNode(root, c.id);
    ASSERT_EQ(got.has_value(), c.found) << c.id;
    if (!got) continue;
    EXPECT_EQ((*got->node)["name"].AsString(), c.name) << c.id;
    EXPECT_EQ(got->parentID, c.parent) << c.id;
    EXPECT_EQ(got->isRoot, c.isRoot) << c.id;
  }
  // An empty tree gives no match, not a failure.
  EXPECT_FALSE(findDatasetDirNode(Value(), "root"));

  // Among siblings the last is looked at first, so it wins a duplicate ID.
  auto dup = base::json::Parse(R"({"id":"r","contents":[{"id":"x","name":"first"},{"id":"x","name":"last"}]})");
  ASSERT_TRUE(dup);
  auto got = findDatasetDirNode(*dup, "x");
  ASSERT_TRUE(got);
  EXPECT_EQ((*got->node)["name"].AsString(), "last");
}

TEST(DatasetDirTree, CollectIDsAndDescribe) {
  Value root = TreeRoot();
  std::set<std::string> dirs, datasets;
  // The flag counts the starting node as a directory although its type is ROOT. d4 shows that a
  // node without an ID is still walked through, and ds8 that a node without a type goes to the
  // datasets.
  collectDirTreeIDs(root, true, dirs, datasets);
  EXPECT_EQ(dirs, (std::set<std::string>{"root", "d1", "d2", "d3", "d4"}));
  EXPECT_EQ(datasets, (std::set<std::string>{"ds9", "ds8"}));

  // Both sets start empty again, so what they hold comes from this call. With the flag off, root
  // is sorted by its type and lands among the datasets.
  dirs.clear();
  datasets.clear();
  collectDirTreeIDs(root, false, dirs, datasets);
  EXPECT_TRUE(datasets.contains("root"));

  // The names from the root down are joined with > and the ID follows in brackets. An unknown ID
  // comes back unchanged, so the result can be printed in either case.
  EXPECT_EQ(describeDatasetDir(root, "d3"), "根目录>销售>日报 (d3)");
  EXPECT_EQ(describeDatasetDir(root, "root"), "根目录 (root)");
  EXPECT_EQ(describeDatasetDir(root, "nope"), "nope");
}

// Trees from the server may be deep; no walk may recurse per level.
TEST(DatasetDirTree, DeepTreesAreWalkedWithoutRecursion) {
  constexpr int kDepth = 100000;
  // The tree is built from the inside out: each round wraps the node made so far, so n0 ends up
  // directly above the leaf and n99999 at the top. Moving the node avoids copying the whole tree
  // in each round.
  Value node = base::json::Object{{"id", "leaf"}, {"type", "DIRECTORY"}};
  for (int i = 0; i < kDepth; ++i)
    node = base::json::Object{{"id", "n" + std::to_string(i)}, {"type", "DIRECTORY"},
                              {"contents", base::json::Array{std::move(node)}}};
  auto got = findDatasetDirNode(node, "leaf");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->parentID, "n0");
  std::set<std::string> dirs, datasets;
  collectDirTreeIDs(node, true, dirs, datasets);
  // The 100000 wrappers and the leaf.
  EXPECT_EQ(dirs.size(), static_cast<std::size_t>(kDepth + 1));
  // No node has a name, so the path is just the separators between 100001 levels: 100000
  // characters plus the 7 of the ID part.
  EXPECT_EQ(describeDatasetDir(node, "leaf").size(), std::string(kDepth, '>').size() + std::string(" (leaf)").size());
}

TEST(DatasetDirTree, ValidateDatasetDirID) {
  // Kept in a named string because a case below holds a pointer to its characters; a temporary
  // would be gone before the loop reads it.
  const std::string notInTree =
      "目标目录 nope 不在当前账号的数据集(DATA_SET)目录树中，常见原因:\n"
      "  - 目录 ID 拼写错误或目录已被删除\n"
      "  - 当前账号对该目录无权限\n"
      "  - 误用了其他资源树（页面/ETL/工作流等）的目录 ID，各资源树目录 ID 不通用\n"
      "可执行: vexods dir tree 查看有效目录 ID，或 vexods dir create --name <名称> --parent <父目录ID> 新建目录";
  // The form of the ID is checked before the tree is read, so the ill-formed ones must cause no
  // request. The empty ID passes with neither a request nor output, while one made of blanks is
  // refused.
  struct Case {
    const char* id;
    bool readsTree;
    const char* wantErr;  // null: passes
    const char* wantStderr;
  } cases[] = {
      {"", false, nullptr, ""},
      {"   ", false, "dirId 不能为空", ""},
      {" d1", false, "dirId 不能包含首尾空白字符", ""},
      {"d1/x", false, "dirId 包含非法字符", ""},
      {"root", true, nullptr, "目标目录: 根目录 (root)\n"},
      {"d3", true, nullptr, "目标目录: 根目录>销售>日报 (d3)\n"},
      {"ds8", true,
       "目标 ID ds8 是数据集而非目录，--dir-id 需要传目录节点的 ID\n"
       "可执行: vexods dir tree 查看目录结构（📁 为目录，📊 为数据集）",
       ""},
      {"nope", true, notInTree.c_str(), ""},
  };
  for (const Case& c : cases) {
    // A new environment per case lets the call count and the error stream start from nothing.
    testsupport::HandlerEnv h;
    h.api->Reply("GET", std::string(kDatasetDirTreePath), kTree);
    auto r = validateDatasetDirID(h.env, *h.api, c.id);
    EXPECT_EQ(h.api->calls.size(), c.readsTree ? 1u : 0u) << c.id;
    // On success the directory's path goes to the error stream; a refused ID leaves it empty, even
    // if the tree was read.
    EXPECT_EQ(h.err.str(), c.wantStderr) << c.id;
    if (!c.wantErr) {
      EXPECT_TRUE(r) << c.id << ": " << r.error().Text();
    } else {
      ASSERT_FALSE(r) << c.id;
      EXPECT_EQ(r.error().Text(), c.wantErr) << c.id;
    }
  }

  // A directory ID wins over a dataset with the same ID.
  testsupport::HandlerEnv same;
  // This tree comes without the outer response object and is read all the same. The dataset stands
  // before the directory, so stopping at the first x among the siblings would refuse the ID.
  same.api->Reply("GET", std::string(kDatasetDirTreePath),
                  R"({"id":"r","name":"R","contents":[{"id":"x","name":"表"},{"id":"x","name":"目录","type":"DIRECTORY"}]})");
  EXPECT_TRUE(validateDatasetDirID(same.env, *same.api, "x"));

  testsupport::HandlerEnv failing;
  base::Error bridge = base::NewError("boom");
  failing.api->Fail("GET", std::string(kDatasetDirTreePath), bridge);
  auto r = validateDatasetDirID(failing.env, *failing.api, "d1");
  ASSERT_FALSE(r);
  // Three layers show in the text: the validation, the fetch and the original error, followed by
  // advice. The original error must still be found through both wrappers.
  EXPECT_EQ(r.error().Text(),
            "目录校验失败: 无法获取 DATA_SET 目录树: 获取数据集目录树失败: boom。"
            "请确认当前账号有数据集目录读取权限后重试（vexods dir tree）");
  EXPECT_TRUE(r.error().Is(bridge));
}

TEST(DatasetDirTree, RequireDatasetDirID) {
  // Just the presence of an ID is judged here. It complements the validation above, which lets an
  // empty ID pass: a command that needs a directory has to make this check too.
  EXPECT_TRUE(requireDatasetDirID("dataset import", "d1"));
  EXPECT_TRUE(requireDatasetDirID("dataset import", " d1 "));  // the blanks are refused by validation later
  // A tab counts as blank as well. The command name given by the caller opens the message.
  for (const char* blank : {"", "  ", "\t"}) {
    auto r = requireDatasetDirID("dataset create-db", blank);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(),
              "dataset create-db 必须通过 --dir-id 显式指定目标目录（缺省会落到数据集根目录，不符合目录管理规范）。\n"
              "请先与用户确认存储目录，再执行:\n"
              "  vexods dir tree                                      # 查看现有目录及 ID\n"
              "  vexods dir create --name <名称> --parent <父目录ID>   # 需要新目录时\n"
              "用户明确要求放根目录时，把 dir tree 首行的根目录 ID 传给 --dir-id");
  }
}

}  // namespace
}  // namespace commands
