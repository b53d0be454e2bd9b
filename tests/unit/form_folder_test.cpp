/*
 * Exercises the folder tree helpers and the check for the folder feature against a scripted API
 * client. The tree tests run on one parsed sample tree: they look up folders, their parents and
 * what lies below them. The feature tests script the answer to the profile request and follow it
 * from parsing through the three-way capability to the write guard, the status output and the
 * translated error. The last test joins both halves, as a target folder is checked first against
 * the profile and then against the tree. The recorded request paths show which requests are sent
 * and where a check stops.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../support/fake_api_client.h"
#include "../support/outcome.h"
#include "base/fmt.h"
#include "base/json.h"
#include "commands/form/folder_feature.h"
#include "commands/form/folder_tree.h"

namespace commands {
namespace {

using base::json::Value;
using testsupport::ExpectOutcome;
using testsupport::FakeAPIClient;

constexpr const char* kProfile = "/form-deck/api/user/profile";
constexpr const char* kTreePath = "/form-deck/api/folder/list";

// The profile answer, or a failed request with `failure`.
void ScriptProfile(FakeAPIClient& client, const std::string& profile, const char* failure) {
  // A failure text takes precedence and leaves the profile unused, so callers pass null to have
  // the profile served, even for a malformed one.
  if (failure)
    client.Fail("GET", kProfile, base::NewError(failure));
  else
    client.Reply("GET", kProfile, profile);
}

// The argument is pasted in as raw JSON, so Profile("true") holds a boolean, whereas a string
// value must bring its own quotes.
std::string Profile(std::string_view folder) {
  return base::Format(R"({"code":0,"data":{"userName":"u","functionAccess":{"folder":%s}}})", folder);
}

// The root has no ID. f1 holds a form that shares the ID "dup" with the
// folder below f2; f2 keeps a folder in "contents" behind an empty "child".
constexpr const char* kTree = R"({"code":0,"data":{"name":"根","child":[
  {"id":"f1","name":"销售","fileType":"FOLDER","child":[
    {"id":"dup","name":"表单","fileType":"FORM"},
    {"folderId":"f3","name":"日报","type":"DIRECTORY","contents":[{"id":"f4","name":"深处","type":"FOLDER"}]},
    "junk"]},
  {"id":"f2","name":"财务","fileType":"FOLDER","child":[],"contents":[{"id":"hidden","fileType":"FOLDER"}]},
  {"id":"f5","name":"旧目录","fileType":"","type":"FOLDER","child":[{"id":"dup","name":"同号目录","fileType":"FOLDER"}]}]}})";

// Takes the data member without looking at the code. The Value returned must outlive the lookups
// made in it, since a found node is reached through a pointer.
Value TreeRoot() {
  auto decoded = base::json::unwrapJSON(kTree);
  EXPECT_TRUE(decoded);
  return (*decoded)["data"];
}

TEST(FormFolderTree, NodeMembers) {
  struct Case {
    const char* node;
    const char* id;
    bool folder;
    // The list used for walking the tree: "child" when it is a list, even an empty one, otherwise
    // "contents".
    int children;  // -1: no children list
    // The larger of the two list sizes, not their sum: one entry in "child" and two in "contents"
    // give 2. Entries that are not objects count as well, so [1,"x",{}] gives 3.
    std::size_t blockers;  // what keeps the folder from being deleted
  } cases[] = {
      {R"({"id":"a","folderId":"b","fileType":"FOLDER"})", "a", true, -1, 0},
      {R"({"id":"","folderId":"b","type":"DIRECTORY"})", "b", true, -1, 0},
      {R"({"id":7,"folderId":"b","fileType":"","type":"FOLDER"})", "b", true, -1, 0},
      {R"({"fileType":"folder"})", "", false, -1, 0},
      {R"({"fileType":"FORM","type":"FOLDER"})", "", false, -1, 0},
      {R"({})", "", false, -1, 0},
      {R"({"child":[1,"x",{}],"contents":[{}]})", "", false, 3, 3},
      // The tree is read through the empty "child"; a delete still sees the form under "contents".
      {R"({"child":[],"contents":[{}]})", "", false, 0, 1},
      {R"({"child":[{}],"contents":[{},{}]})", "", false, 1, 2},
      {R"({"child":{},"contents":[{},{}]})", "", false, 2, 2},
      {R"({"child":null,"contents":"x"})", "", false, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    auto node = base::json::Parse(c.node);
    ASSERT_TRUE(node);
    EXPECT_EQ(folderNodeID(*node), c.id);
    EXPECT_EQ(isFormFolderNode(*node), c.folder);
    const base::json::Array* children = folderNodeChildren(*node);
    // A null pointer means that there is no list, which differs from a list with no entries; -1
    // keeps the two apart.
    EXPECT_EQ(children ? static_cast<int>(children->size()) : -1, c.children);
    EXPECT_EQ(countFolderChildren(*node), c.blockers);
  }
}

// The search goes by ID but accepts folders only, and it reports the ID of the node directly
// above. For f4 that is f3, although f3 carries its ID in folderId and its children in "contents".
TEST(FormFolderTree, FindFolderAndParent) {
  const Value root = TreeRoot();
  struct Case {
    const char* id;
    const char* name;  // null: not found
    const char* parent;
  } cases[] = {
      {"f1", "销售", "0"},  // a root without an ID is the root folder "0"
      {"f2", "财务", "0"},
      {"f3", "日报", "f1"},
      {"f4", "深处", "f3"},
      {"dup", "同号目录", "f5"},  // the form with that ID is passed over
      {"hidden", nullptr, ""},    // in "contents" behind an empty "child"
      {"f9", nullptr, ""},
      {"0", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The root is passed by pointer because null is a valid argument and simply finds nothing, as
    // checked after the loop.
    auto found = findFormFolderNode(&root, c.id);
    if (!c.name) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ((*found->node)["name"].AsString(), c.name);
    EXPECT_EQ(found->parentID, c.parent);
  }
  EXPECT_FALSE(findFormFolderNode(nullptr, "f1"));

  // A root with an ID of its own is the parent of the top level.
  auto withID = base::json::Parse(R"({"id":"root","child":[{"id":"a","fileType":"FOLDER"}]})");
  ASSERT_TRUE(withID);
  EXPECT_EQ(findFormFolderNode(&*withID, "a")->parentID, "root");
}

// The folder is located first and the target is then sought from that node downwards, the node
// itself included: f1 contains f1, and it contains f4 two levels below. An unknown folder contains
// nothing, not even itself, so f9 with f9 is false.
TEST(FormFolderTree, SubtreeContains) {
  const Value root = TreeRoot();
  struct Case {
    const char* folder;
    const char* target;
    bool want;
  } cases[] = {
      {"f1", "f1", true},   {"f1", "f3", true},  {"f1", "f4", true},  {"f3", "f4", true},
      {"f1", "f2", false},  {"f4", "f1", false}, {"f1", "dup", false},  // a form below, not a folder
      {"f9", "f9", false},  {"f5", "dup", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(folderSubtreeContains(root, c.folder, c.target), c.want) << c.folder << " " << c.target;
}

// A failed request and an answer with an error code or without an object in data share one prefix,
// while an answer that is not JSON gets its own wording.
TEST(FormFolderTree, FetchTree) {
  struct Case {
    const char* answer;  // null: the request fails
    const char* err;     // null: the root is returned
  } cases[] = {
      {kTree, nullptr},
      {nullptr, "获取表单目录树失败: CLI fetch 失败 (GET /form-deck/api/folder/list): boom"},
      {"<html>", "表单目录树响应不是合法 JSON: 解析 JSON 失败: "},
      {R"({"code":10001,"msg":"未开启"})", "获取表单目录树失败: API 错误 (code=10001): 未开启"},
      {R"({"code":0,"data":[]})", "获取表单目录树失败: 响应 data 不是对象: []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : "failed request");
    FakeAPIClient client;
    if (c.answer)
      client.Reply("GET", kTreePath, c.answer);
    else
      client.Fail("GET", kTreePath, base::NewError("CLI fetch 失败 (GET /form-deck/api/folder/list): boom"));
    auto root = fetchFormFolderTree(client);
    // The loose comparison is needed for the <html> row, whose message goes on with the parser's
    // detail.
    ExpectOutcome(root, c.err, false);
    if (root) {
      EXPECT_EQ((*root)["name"].AsString(), "根");
    }
  }
}

TEST(FormFolderFeature, ParseProfile) {
  struct Case {
    std::string text;
    const char* err;  // null: enabled is `want`
    bool want;
  } cases[] = {
      {Profile("true"), nullptr, true},
      {Profile("false"), nullptr, false},
      {R"({"functionAccess":{"folder":true}})", nullptr, true},
      {R"({"code":0,"data":{"functionAccess":[]}})", "form-deck 用户信息缺少 functionAccess 字段", false},
      {R"({"code":0,"data":{"functionAccess":null}})", "form-deck 用户信息缺少 functionAccess 字段", false},
      {R"({"code":0,"data":{}})", "form-deck 用户信息缺少 functionAccess 字段", false},
      {R"({"code":0,"data":{"functionAccess":{}}})", "form-deck 用户信息 functionAccess 缺少 folder 字段", false},
      {Profile("null"), "form-deck 用户信息 functionAccess.folder 不是布尔值: <nil>", false},
      {Profile(R"("true")"), "form-deck 用户信息 functionAccess.folder 不是布尔值: true", false},
      {Profile("1"), "form-deck 用户信息 functionAccess.folder 不是布尔值: 1", false},
      {R"({"code":401,"msg":"未登录"})", "API 错误 (code=401): 未登录", false},
      {R"({"code":0,"data":"x"})", "响应 data 不是对象: \"x\"", false},
      {"oops", "form-deck 用户信息不是合法 JSON: 解析 JSON 失败: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parseFormFolderEnabled(c.text);
    ExpectOutcome(r, c.err, false);
    if (r) {
      EXPECT_EQ(*r, c.want);
    }
  }
}

// The capability has three states because a failed or malformed profile proves nothing about the
// feature. The guard refuses only a definite kOff; with kUnknown it lets the write go on, so that
// a faulty probe does not block it.
TEST(FormFolderFeature, ProbeAndGuard) {
  struct Case {
    const char* name;
    std::string profile;  // empty: the request fails
    formFolderCapability want;
  } cases[] = {
      {"on", Profile("true"), formFolderCapability::kOn},
      {"off", Profile("false"), formFolderCapability::kOff},
      {"malformed", Profile("null"), formFolderCapability::kUnknown},
      {"failed", "", formFolderCapability::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAPIClient client;
    ScriptProfile(client, c.profile, c.profile.empty() ? "CLI fetch 失败 (GET /form-deck/api/user/profile): timeout" : nullptr);
    EXPECT_EQ(detectFormFolderCapability(client), c.want);
    auto guard = requireFormFolderWritable(client);
    if (c.want == formFolderCapability::kOff) {
      ASSERT_FALSE(guard);
      EXPECT_EQ(guard.error().Text(), kFormFolderDisabledNotice);
    } else {
      EXPECT_TRUE(guard);
    }
    // The detection and the guard each send their own request, so the result of the first is not
    // cached for the second.
    EXPECT_EQ(client.Paths(), (std::vector<std::string>{"GET /form-deck/api/user/profile",
                                                        "GET /form-deck/api/user/profile"}));
  }
  FakeAPIClient failing;
  failing.Fail("GET", kProfile, base::NewError("boom"));
  // Unlike the detection, which folds a failure into kUnknown, this call passes the error on with
  // a prefix.
  auto fetched = fetchFormFolderEnabled(failing);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().Text(), "获取 form-deck 用户信息失败: boom");
}

TEST(FormFolderFeature, TranslateOnlyCode10001) {
  // Builds the error the way a command does, with %w, so that the API error stays reachable
  // beneath the added text. The answer must carry an error code, because r.error() is read
  // unconditionally.
  auto envelope = [](std::string_view answer) {
    auto r = unwrapFormDeckAnyStrict(*base::json::unwrapJSON(answer));
    return base::Errorf("移动表单目录失败: %w", r.error());
  };
  base::Error off = envelope(R"({"code":10001,"msg":"功能未开启"})");
  base::Error translated = translateFolderDisabledError(off);
  EXPECT_EQ(translated.Text(), "移动表单目录失败: API 错误 (code=10001): 功能未开启\n该错误通常表示目录功能未开启。\n" +
                                   std::string(kFormFolderDisabledNotice));
  // The translation adds lines to the text but still wraps the original error, so checks with Is
  // go on working.
  EXPECT_TRUE(translated.Is(off));

  // These must come back untouched: another code, a plain error that merely spells out code=10001,
  // and an empty error. The second shows that the code is taken from the wrapped API error and not
  // searched for in the text.
  for (const base::Error& kept :
       {envelope(R"({"code":500,"msg":"x"})"), base::NewError("API 错误 (code=10001): x"), base::Error()}) {
    base::Error out = translateFolderDisabledError(kept);
    // Compares the nodes rather than the texts, so even a rewrapped error with equal wording would
    // fail.
    EXPECT_EQ(out.Node(), kept.Node()) << kept.Text();
  }
}

// With raw set, the answer is printed as received plus a newline. That goes before the json format
// and before any check, so an odd folder value or code 3 still succeeds. Otherwise only the exact
// format "json" gives JSON, and "JSON" falls back to the text. A 404 gets a hint about the missing
// service in place of the usual prefix.
TEST(FormFolderFeature, Status) {
  struct Case {
    const char* name;
    std::string profile;  // empty: the request fails with `failure`
    const char* failure;
    bool raw;
    const char* format;
    std::string out;
    const char* err;  // null: success
  } cases[] = {
      {"on", Profile("true"), nullptr, false, "auto",
       "表单目录功能: 已开启\n可以使用 form folder create/rename/move/delete、form move，以及 form create DSL 的 "
       "setFolderId。\n",
       nullptr},
      {"off", Profile("false"), nullptr, false, "table",
       "表单目录功能: 未开启\n" + std::string(kFormFolderDisabledNotice) + "\n", nullptr},
      {"json on", Profile("true"), nullptr, false, "json", "{\"folderEnabled\": true}\n", nullptr},
      {"json off", Profile("false"), nullptr, false, "json", "{\"folderEnabled\": false}\n", nullptr},
      {"JSON in capitals is not json", Profile("true"), nullptr, false, "JSON",
       "表单目录功能: 已开启\n可以使用 form folder create/rename/move/delete、form move，以及 form create DSL 的 "
       "setFolderId。\n",
       nullptr},
      {"raw", R"({"code":0,"data":{"functionAccess":{"folder":"odd"}}})", nullptr, true, "json",
       R"({"code":0,"data":{"functionAccess":{"folder":"odd"}}})" "\n", nullptr},
      {"malformed", Profile("null"), nullptr, false, "auto", "",
       "探测表单目录功能失败: form-deck 用户信息 functionAccess.folder 不是布尔值: <nil>"},
      {"envelope", R"({"code":3,"msg":"m"})", nullptr, true, "auto", R"({"code":3,"msg":"m"})" "\n", nullptr},
      {"404", "", "CLI fetch 失败 (GET /form-deck/api/user/profile): 404 Not Found", false, "auto", "",
       "探测表单目录功能失败: CLI fetch 失败 (GET /form-deck/api/user/profile): 404 Not Found\n"
       "该环境可能未部署 form-deck 填报服务（/form-deck/api 返回 404）"},
      {"other failure", "", "CLI fetch 失败 (GET /form-deck/api/user/profile): timeout", false, "auto", "",
       "探测表单目录功能失败: 获取 form-deck 用户信息失败: CLI fetch 失败 (GET /form-deck/api/user/profile): timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAPIClient client;
    ScriptProfile(client, c.profile, c.failure);
    std::ostringstream out;
    auto r = formFolderStatusWithClient(out, client, c.raw, c.format);
    // Checked for failures too: apart from raw output, nothing may be written before the profile
    // has been understood.
    EXPECT_EQ(out.str(), c.out);
    ExpectOutcome(r, c.err);
    // The status comes from a single request, also when it fails.
    EXPECT_EQ(client.calls.size(), 1u);
  }
}

TEST(FormFolderFeature, CreateFolderCheck) {
  struct Case {
    const char* name;
    std::string profile;  // empty: the profile request fails
    const char* tree;     // null: the tree request fails
    const char* folder;
    const char* err;  // null: success
    // The requests expected in order. With the feature off the check ends after the profile and
    // never fetches the tree; a failing probe does not end it, so the tree decides whether the
    // folder exists.
    std::vector<std::string> paths;
  } cases[] = {
      {"feature on and folder present", Profile("true"), kTree, "f4", nullptr,
       {"GET /form-deck/api/user/profile", "GET /form-deck/api/folder/list"}},
      {"probe failing and folder present", "", kTree, "f1", nullptr,
       {"GET /form-deck/api/user/profile", "GET /form-deck/api/folder/list"}},
      {"feature off", Profile("false"), kTree, "f1",
       "form.js 中 setFolderId(\"f1\") 需要目录功能，请去掉 setFolderId 后重试。\n",
       {"GET /form-deck/api/user/profile"}},
      {"folder missing", Profile("true"), kTree, "hidden",
       "form.js 中 setFolderId(\"hidden\") 指向的目录不存在，请先用 vexods form folder tree 查看目录树",
       {"GET /form-deck/api/user/profile", "GET /form-deck/api/folder/list"}},
      {"a form is not a folder", Profile("true"), R"({"code":0,"data":{"child":[{"id":"x","fileType":"FORM"}]}})",
       "x", "form.js 中 setFolderId(\"x\") 指向的目录不存在", {"GET /form-deck/api/user/profile", "GET /form-deck/api/folder/list"}},
      {"tree failing", Profile("true"), nullptr, "f1", "校验目标目录失败: 获取表单目录树失败: boom",
       {"GET /form-deck/api/user/profile", "GET /form-deck/api/folder/list"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new client for each row keeps the recorded paths of one case out of the next.
    FakeAPIClient client;
    ScriptProfile(client, c.profile, c.profile.empty() ? "boom" : nullptr);
    if (c.tree)
      client.Reply("GET", kTreePath, c.tree);
    else
      client.Fail("GET", kTreePath, base::NewError("boom"));
    // The comparison is loose because some rows give only the part of the message that matters,
    // such as the advice to remove setFolderId without the notice that follows.
    ExpectOutcome(ensureFormCreateFolderTarget(client, c.folder), c.err, false);
    EXPECT_EQ(client.Paths(), c.paths);
  }
}

}  // namespace
}  // namespace commands
