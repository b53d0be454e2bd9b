/*
 * Checks the directory commands: their registration records and flags, then the helpers that prune
 * a tree by keyword, render it as text and look up a target directory. Pruning and rendering work
 * on parsed values alone, while the lookup fetches the tree through a fake client. One small tree
 * serves both the pruning and the lookup cases, so a change to its names, ids or types affects the
 * expected results of both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../support/fake_api_client.h"
#include "../support/flag_records.h"
#include "../support/parse_json.h"
#include "base/json.h"
#include "commands/dataset/dirtree.h"
#include "commands/dir/dir.h"
#include "commands/root.h"

namespace commands {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

using testsupport::ParseJSON;

// Mixes the kinds of node the tests tell apart: nested directories, a node with another type (ds2)
// and nodes with no type at all (ds1 and x9).
constexpr const char* kTree = R"({"id":"root","name":"根目录","contents":[
  {"id":"d1","name":"销售","type":"DIRECTORY","contents":[
    {"id":"d2","name":"日报","type":"DIRECTORY","contents":[{"id":"ds1","name":"订单"}]},
    {"id":"ds2","name":"客户","type":"VEXO_INDEX"}]},
  {"id":"x9","name":"旧节点"}]})";

TEST(DirCommands, GroupAndRecords) {
  auto p = NewProgram();
  cli::Command* dir = p->root->FindChild("dir");
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->shortText, "目录管理");
  EXPECT_EQ(dir->longText, "管理数据集目录结构，包括查看目录树、创建/重命名/删除目录");
  struct Want {
    const char* use;
    const char* shortText;
    bool validated;  // tree and create accept and ignore extra words
  } want[] = {
      {"tree", "查看数据集目录树", false},
      {"create --name <name> --parent <parent_dir_id>", "创建目录", false},
      {"rename <dir_id> --name <new_name>", "重命名目录", true},
      {"delete <dir_id>", "删除目录", true},
  };
  std::vector<cli::Command*> children = dir->Children();
  ASSERT_EQ(children.size(), std::size(want));
  for (std::size_t i = 0; i < children.size(); ++i) {
    EXPECT_EQ(children[i]->use, want[i].use);
    EXPECT_EQ(children[i]->shortText, want[i].shortText);
    EXPECT_EQ(static_cast<bool>(children[i]->args), want[i].validated) << want[i].use;
  }
  auto rename = p->root->Find({"dir", "rename"});
  // Calls the validator directly, so the refusal of the leading space is seen without running the
  // command or needing a client.
  auto r = rename->args(*rename, {" d1"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "dirId 不能包含首尾空白字符");

  using testsupport::FlagWant;
  using T = cli::FlagType;
  const FlagWant tree[] = {{"keyword", "k", T::kString, "", "按名称过滤输出（保留命中节点及其路径）"},
                           {"max-depth", "", T::kInt, "", "最大展示深度；0 表示不限制"}};
  const FlagWant create[] = {{"name", "", T::kString, "", "目录名称"}, {"parent", "", T::kString, "", "父目录 ID"}};
  const FlagWant renameFlags[] = {{"name", "", T::kString, "", "新名称"}};
  const FlagWant deleteFlags[] = {{"yes", "", T::kBool, "", "确认删除"}};
  // The fixed indexes rely on the size and order checked above.
  testsupport::ExpectFlags(*children[0], tree);
  testsupport::ExpectFlags(*children[1], create);
  testsupport::ExpectFlags(*children[2], renameFlags);
  testsupport::ExpectFlags(*children[3], deleteFlags);
}

TEST(DirCommands, PruneKeepsPathsAndLeavesTheTreeAlone) {
  const Value tree = ParseJSON(kTree);
  // Compared again after the loop, since pruning must build a new tree and not edit the one it is
  // given.
  const Value before = tree;
  // A matching directory keeps all that is below it: "销" matches d1, so ds1 and ds2 both stay and
  // x9 goes. A match further down keeps only the path to it, so "订" drops ds2. A match on the root
  // returns the whole tree, and no match returns nothing, not a bare root.
  struct Case {
    const char* keyword;
    const char* want;  // the pruned tree, or empty for none
  } cases[] = {
      {"订", R"({"id":"root","name":"根目录","contents":[{"id":"d1","name":"销售","type":"DIRECTORY","contents":[
                {"id":"d2","name":"日报","type":"DIRECTORY","contents":[{"id":"ds1","name":"订单"}]}]}]})"},
      {"销", R"({"id":"root","name":"根目录","contents":[{"id":"d1","name":"销售","type":"DIRECTORY","contents":[
                {"id":"d2","name":"日报","type":"DIRECTORY","contents":[{"id":"ds1","name":"订单"}]},
                {"id":"ds2","name":"客户","type":"VEXO_INDEX"}]}]})"},
      {"根", kTree},
      {"无", ""},
  };
  for (const Case& c : cases) {
    auto pruned = pruneDirTreeByKeyword(tree, c.keyword);
    if (!*c.want) {
      EXPECT_FALSE(pruned) << c.keyword;
      continue;
    }
    ASSERT_TRUE(pruned) << c.keyword;
    EXPECT_EQ(*pruned, ParseJSON(c.want)) << c.keyword;
  }
  EXPECT_EQ(tree, before);
  // Names are lower-cased beyond ASCII before matching; the keyword comes lower-cased.
  auto greek = pruneDirTreeByKeyword(ParseJSON(R"({"name":"r","contents":[{"name":"ΔΕΛΤΑ"}]})"), "δελ");
  ASSERT_TRUE(greek);
  EXPECT_EQ((*greek)["contents"].AsArray().size(), 1u);
}

TEST(DirCommands, RenderFromAnyPrefix) {
  // The view starts at the root; a caller may also render a subtree under a prefix.
  Value sub = ParseJSON(R"({"id":"d","name":"子","type":"DIRECTORY","contents":[{"id":"a","name":"A"},{"id":"b","name":"B"}]})");
  // A node that is not the last of its siblings hands "│   " down to its children; a last one
  // hands down four spaces, as the next call shows. The final 0 sets no depth limit.
  EXPECT_EQ(renderDirTree(sub, "│   ", false, 1, 0),
            "│   ├── 📁 子 [d]\n│   │   ├── 📊 A [a]\n│   │   └── 📊 B [b]\n");
  // The node sits at depth 1 and the limit is 1, so its two children are replaced by a single line
  // that counts them.
  EXPECT_EQ(renderDirTree(sub, "    ", true, 1, 1), "    └── 📁 子 [d]\n        … (2 项已省略，加大 --max-depth 查看)\n");
  EXPECT_EQ(renderDirTree(Value(), "", true, 0, 0), " []\n");
}

TEST(DirCommands, DeepTreesNeedNoDeepRecursion) {
  constexpr int kDepth = 20000;
  Value root(Object{{"id", "leaf"}, {"name", "目标"}, {"type", "DIRECTORY"}});
  // Built from the leaf outwards, so making the tree needs no recursion either. The move avoids
  // copying the growing subtree in each round.
  for (int i = kDepth; i-- > 0;)
    root = Value(Object{{"id", "n" + std::to_string(i)}, {"name", "n"}, {"type", "DIRECTORY"},
                        {"contents", Array{std::move(root)}}});
  // Only the innermost node matches, so all 20,000 nodes above it must survive as its path.
  auto pruned = pruneDirTreeByKeyword(root, "目标");
  ASSERT_TRUE(pruned);
  std::string text = renderDirTree(*pruned, "", true, 0, 3);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);  // the root, three levels, the cut
  EXPECT_NE(text.find("… (1 项已省略"), std::string::npos);
}

TEST(DirCommands, LookupRefusesWhatIsNoDirectory) {
  // A node counts as a directory only by its type: x9 has none and ds2 has another, and both are
  // refused as datasets. The root is refused with the caller's own text, its %s filled with the
  // id.
  struct Case {
    const char* id;
    const char* want;  // "ok <parent> <name>" or the error text
  } cases[] = {
      {"d2", "ok d1 日报"},
      {"x9", "目标 ID x9 是数据集（旧节点）而非目录，本命令只处理目录\n"
             "可执行: vexods dir tree 查看目录结构（📁 为目录，📊 为数据集）"},
      {"ds2", "目标 ID ds2 是数据集（客户）而非目录，本命令只处理目录\n"
              "可执行: vexods dir tree 查看目录结构（📁 为目录，📊 为数据集）"},
      {"root", "根目录 root 不可删除"},
  };
  for (const Case& c : cases) {
    testsupport::FakeAPIClient client;
    client.Reply("GET", std::string(kDatasetDirTreePath), kTree);
    auto t = lookupDirTarget(client, c.id, "根目录 %s 不可删除");
    if (t)
      EXPECT_EQ("ok " + t->parentID + " " + t->name, c.want) << c.id;
    else
      EXPECT_EQ(t.error().Text(), c.want) << c.id;
  }
  testsupport::FakeAPIClient client;
  client.Reply("GET", std::string(kDatasetDirTreePath), kTree);
  // An id found nowhere in the tree ends in the shared not-found error, so the empty root text is
  // not used.
  auto missing = lookupDirTarget(client, "d404", "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), dirNotFoundError("d404").Text());
}

}  // namespace
}  // namespace commands
