/*
 * Runs the helpers that turn a dataset or directory ID into a readable path and a web link, with a
 * fake API client and scripted replies in place of a server. A path comes from the dataset detail
 * when that lists its directories; otherwise the parent ID is looked up in the directory tree, at
 * the cost of a second request. The tests therefore compare the recorded requests as well as the
 * text. Replies must be scripted before the call under test, and the table loops that make
 * requests build a new client per case so that requests don't mix.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../support/fake_api_client.h"
#include "base/json.h"
#include "commands/dataset/dirtree.h"
#include "commands/dataset/links.h"

namespace commands {
namespace {

using base::json::Value;

// The bare 7 among the children of d2 is not an object, and the search has to step over it to
// reach d3. ds1 has no type, yet it is found like a directory.
constexpr const char* kTree = R"({"response":{"id":"root","name":"根目录","contents":[
  {"id":"d1","name":"财务","type":"DIRECTORY","contents":[{"id":"d9","name":"月报","type":"DIRECTORY"}]},
  {"id":"d2","name":"销售","type":"DIRECTORY","contents":[
    7,
    {"id":"d3","name":"日报","type":"DIRECTORY","contents":[{"id":"ds1","name":"订单"}]}]}]}})";

// A bad text is reported without stopping the test; the default value returned then avoids
// dereferencing a failed parse.
Value Parse(std::string_view text) {
  auto v = base::json::Parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

TEST(DatasetLinks, DirPathInTree) {
  Value root = base::json::payloadOf(Parse(kTree));
  struct Case {
    const char* id;
    // Names put in front of the path found, so d9 with 上层 gives 上层>根目录>财务>月报.
    std::vector<std::string> above;
    const char* want;
  } cases[] = {
      {"root", {}, "根目录"},
      {"d3", {}, "根目录>销售>日报"},  // under the second child; 财务 not carried over
      {"ds1", {}, "根目录>销售>日报>订单"},
      {"d9", {"上层"}, "上层>根目录>财务>月报"},
      {"nope", {}, ""},
      {"D3", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dirPathInTree(root, c.id, c.above), c.want) << c.id;
  EXPECT_EQ(dirPathInTree(Value(), "root"), "");
  // A name that isn't a string counts as empty but keeps its place, hence the leading separator.
  EXPECT_EQ(dirPathInTree(Parse(R"({"id":"x","name":5,"contents":[{"id":"y","name":"子"}]})"), "y"), ">子");
}

TEST(DatasetLinks, StoragePathFromTheDetailOrTheTree) {
  struct Case {
    const char* name;
    const char* detail;
    bool readsTree;
    const char* want;  // the path, or the error text after "ERR "
  } cases[] = {
      {"dirPath", R"({"response":{"dirPath":[{"dirName":"根目录"},{"dirName":" "},{"dirName":"销售"}],"parentDirId":"d3"}})",
       false, "根目录>销售"},
      {"parentDirId", R"({"response":{"dirPath":[],"parentDirId":"d3"}})", true, "根目录>销售>日报"},
      {"whole object", R"({"parentDirId":"d1"})", true, "根目录>财务"},
      {"unknown parent", R"({"parentDirId":"gone"})", true, "ERR 目录树中未找到目录 gone"},
      {"neither", R"({"response":{"parentDirId":3}})", false, "ERR 详情中缺少 dirPath/parentDirId"},
      {"not JSON", "oops", false, "ERR 解析 JSON 失败: "},
  };
  for (const Case& c : cases) {
    testsupport::FakeAPIClient api;
    api.Reply("GET", "/api/data-source/ds1", c.detail);
    // The tree is scripted even for cases that must not read it, so a needless read succeeds and
    // then shows up in the path comparison below.
    api.Reply("GET", std::string(kDatasetDirTreePath), kTree);
    auto got = datasetStoragePath(api, "ds1");
    std::string want = c.want;
    if (want.starts_with("ERR ")) {
      ASSERT_FALSE(got) << c.name;
      // Only the start is compared, since the parser's own detail follows the colon in the "not
      // JSON" case.
      EXPECT_TRUE(got.error().Text().starts_with(want.substr(4))) << c.name << ": " << got.error().Text();
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
      EXPECT_EQ(*got, want) << c.name;
    }
    std::vector<std::string> paths{"GET /api/data-source/ds1"};
    if (c.readsTree) paths.push_back("GET /api/directory/DATA_SET/authorized-tree");
    EXPECT_EQ(api.Paths(), paths) << c.name;
  }

  // A request failure comes back unchanged; an ID that can't be a path
  // segment is never sent.
  testsupport::FakeAPIClient api;
  base::Error bridge = base::NewError("CLI fetch 失败 (GET /api/data-source/ds1): boom");
  api.Fail("GET", "/api/data-source/ds1", bridge);
  auto failed = datasetStoragePath(api, "ds1");
  ASSERT_FALSE(failed);
  // Is() ties the result to the scripted error; the text check adds that no prefix was put in
  // front.
  EXPECT_TRUE(failed.error().Is(bridge));
  EXPECT_EQ(failed.error().Text(), bridge.Text());
  auto unsafe = datasetStoragePath(api, "../x");
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().Text(), "dsId 包含非法字符");
  // Still the one request for ds1: ../x was refused before anything went out.
  EXPECT_EQ(api.calls.size(), 1u);
}

TEST(DatasetLinks, DatasetLocationLines) {
  testsupport::FakeAPIClient api;
  api.Reply("GET", "/api/data-source/ds1", R"({"response":{"dirPath":[{"dirName":"根目录"},{"dirName":"销售"}]}})");
  std::ostringstream w;
  // The base address ends in a slash here, and the link must still have a single one before
  // data-source.
  printDatasetLocation(w, api, "https://bi.example.com/", "ds1");
  EXPECT_EQ(w.str(),
            "  链接: https://bi.example.com/data-source/ds1/details/overview\n"
            "  路径: 根目录>销售\n");

  // No base address: no link line; a failed read-back shows in the path line.
  testsupport::FakeAPIClient failing;
  failing.Fail("GET", "/api/data-source/ds2", base::NewError("boom"));
  std::ostringstream f;
  printDatasetLocation(f, failing, "", "ds2");
  EXPECT_EQ(f.str(), "  路径: 回读失败 (boom)，可执行 vexods dataset get ds2 确认所在位置\n");
}

// A tree that can't be read just drops the path line, unlike the dataset location above, which
// prints the failure.
TEST(DatasetLinks, DirLocationLines) {
  const char* link = "  链接: https://bi.example.com/data-center/data-sets/d3\n";
  struct Case {
    const char* name;
    bool withClient;
    bool treeFails;
    const char* base;
    const char* knownPath;
    std::string want;
    std::size_t requests;
  } cases[] = {
      {"no client, no known path", false, false, "https://bi.example.com", "", link, 0},
      {"no client, known path", false, false, "https://bi.example.com", "根目录>新", std::string(link) + "  路径: 根目录>新\n", 0},
      {"known path wins", true, false, "https://bi.example.com", "根目录>新", std::string(link) + "  路径: 根目录>新\n", 0},
      {"path from the tree", true, false, "https://bi.example.com", "", std::string(link) + "  路径: 根目录>销售>日报\n", 1},
      {"no base", true, false, "", "", "  路径: 根目录>销售>日报\n", 1},
      {"tree fails", true, true, "https://bi.example.com", "", link, 1},
  };
  for (const Case& c : cases) {
    testsupport::FakeAPIClient api;
    if (c.treeFails)
      api.Fail("GET", std::string(kDatasetDirTreePath), base::NewError("boom"));
    else
      api.Reply("GET", std::string(kDatasetDirTreePath), kTree);
    std::ostringstream w;
    printDatasetDirLocation(w, c.withClient ? &api : nullptr, c.base, "d3", c.knownPath);
    EXPECT_EQ(w.str(), c.want) << c.name;
    // A known path makes the tree read needless, so 0 requests are expected even with a client.
    EXPECT_EQ(api.calls.size(), c.requests) << c.name;
  }
}

}  // namespace
}  // namespace commands
