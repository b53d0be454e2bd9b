// dataset create-form: the command record, the form connector's account,
// the form list across pages and the import answer.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/dataset/create_form.h"
#include "commands/root.h"
#include "../support/fake_api_client.h"
#include "../support/flag_records.h"
#include "../support/outcome.h"

namespace commands {
namespace {

namespace json = base::json;
using testsupport::FakeAPIClient;
using testsupport::FlagWant;

TEST(DatasetCreateForm, CommandRecordAndFlags) {
  auto p = NewProgram();
  cli::Command* form = p->root->Find({"dataset", "create-form"});
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->use, "create-form <fmId> [fmId2 ...]");
  EXPECT_EQ(form->shortText, "从填报表单创建填报数据集");
  // Text defaults are listed with their quotes, hence the escaped quotes around MEDIUM.
  const FlagWant formFlags[] = {
      {"ds-names", "", cli::FlagType::kStringList, "", "数据集显示名称（逗号分隔，与 fmId 一一对应；缺省用表单名）"},
      {"dir-id", "d", cli::FlagType::kString, "", "目标目录 ID（必填，先与用户确认；vexods dir tree 查看）"},
      {"priority", "", cli::FlagType::kString, "\"MEDIUM\"", "更新任务优先级: LOW/MEDIUM/HIGH"},
      {"dry-run", "", cli::FlagType::kBool, "", "仅输出请求计划，不执行创建"},
  };
  testsupport::ExpectFlags(*form, formFlags);
  // The argument check is called directly, without running the command. The first ID is well
  // formed, so the refusal comes from the slash in the second: one bad ID rejects the whole list.
  auto bad = form->args(*form, {"fm_1", "a/b"});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), "fmId 包含非法字符");
}

constexpr const char* kAccounts = "/api/connector/vexo-form/accounts";

// The fake client answers by exact path, so this also pins the query encoding: the tests pass "ac
// 1" and the space must arrive as a plus sign.
std::string PagePath(int page) {
  return "/api/thirdparty/data/table-list?acId=ac+1&cnId=vexo-form&limit=200&page=" + std::to_string(page);
}

TEST(DatasetCreateForm, AccountListedOrCreated) {
  {
    FakeAPIClient api;
    // The first entry with a usable ID wins. The number and the empty acId are passed over, and
    // ac_2 is taken before ac_3.
    api.Reply("GET", kAccounts, R"({"response":[1,{"acId":""},{"acId":"ac_2"},{"acId":"ac_3"}]})");
    auto id = ensureVexoFormAccount(api);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, "ac_2");
  }
  struct Case {
    const char* created;  // the creation's answer
    const char* want;     // the ID, or the error
    bool ok;
  };
  // The new ID is accepted inside "response" or at the top level. An answer without one is an
  // error, as is one that is not JSON.
  const Case cases[] = {
      {R"({"response":{"acId":"new"}})", "new", true},
      {R"({"acId":"top"})", "top", true},
      {R"({"response":{}})", "填报表单账号创建结果中没有 acId", false},
      {"oops", "解析填报表单账号创建结果失败: 解析 JSON 失败: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.created);
    FakeAPIClient api;
    // An account without an acId counts as no account, which is what leads to the creation
    // request.
    api.Reply("GET", kAccounts, R"({"response":[{"name":"no id"}]})");
    api.Reply("POST", "/api/thirdparty/vexo-form/account", c.created);
    auto id = ensureVexoFormAccount(api);
    // Call 0 is the listing, so the creation has to be call 1, sent with an empty object as its
    // body.
    EXPECT_EQ(api.calls.at(1), (testsupport::RecordedCall{"POST", "/api/thirdparty/vexo-form/account", "{}"}));
    testsupport::ExpectOutcome(id, c.ok ? nullptr : c.want, false);
    if (c.ok && id) {
      EXPECT_EQ(*id, c.want);
    }
  }
  FakeAPIClient down;
  // A listing that fails is not taken for an empty one: the error is returned with its cause at
  // the end.
  down.Fail("GET", kAccounts, base::NewError("HTTP 423"));
  auto r = ensureVexoFormAccount(down);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "获取填报表单账号失败（环境可能未开通表单填报功能）: HTTP 423");
}

TEST(DatasetCreateForm, FormNamesAcrossPagesAndSubForms) {
  FakeAPIClient api;
  api.Reply("GET", PagePath(1),
            R"({"response":{"hasMore":true,"forms":[{"fmId":"a","name":"A","subForms":[{"fmId":"x",
                "subForms":[{"fmId":"deep","name":"Deep"}]}]},"skip"]}})");
  api.Reply("GET", PagePath(2), R"({"hasMore":false,"forms":[{"fmId":"b","name":"B"}]})");
  // "deep" lies two levels below form a on the first page and b is on the second, so both pages
  // have to be read. The repeated ID gives one entry, and forms nobody asked for, such as a, stay
  // out of the result. The two pages also show that the "response" wrapper is optional.
  auto names = resolveFormNames(api, "ac 1", {"deep", "b", "deep"});
  ASSERT_TRUE(names.has_value()) << names.error().Text();
  EXPECT_EQ(*names, (std::map<std::string, std::string>{{"b", "B"}, {"deep", "Deep"}}));
  EXPECT_EQ(api.Paths(), (std::vector<std::string>{"GET " + PagePath(1), "GET " + PagePath(2)}));

  // Every wanted form on the first page: no second read despite hasMore.
  FakeAPIClient one;
  one.Reply("GET", PagePath(1), R"({"hasMore":true,"forms":[{"fmId":"a"}]})");
  auto found = resolveFormNames(one, "ac 1", {"a"});
  ASSERT_TRUE(found.has_value());
  // A form without a name is still found; its name is simply empty.
  EXPECT_EQ(found->at("a"), "");
  EXPECT_EQ(one.calls.size(), 1u);
}

TEST(DatasetCreateForm, PagingEndsAndNamesTheMissingForms) {
  struct Case {
    const char* name;
    std::vector<const char*> pages;  // the last one is repeated
    std::size_t reads;
    const char* missing = "zz, yy";
  };
  // Paging goes on only while hasMore is a real true and a page brings new forms. A repeated page
  // therefore ends it after the second read, and the text "true" after the first. Missing IDs are
  // listed in the order they were asked for; with no forms array at all, a is missing as well.
  const Case cases[] = {
      {"a server that repeats its page", {R"({"hasMore":true,"forms":[{"fmId":"a"},{"fmId":"b"}]})"}, 2},
      {"an empty page", {R"({"hasMore":true,"forms":[{"fmId":"a"}]})", R"({"hasMore":true,"forms":[]})"}, 2},
      {"hasMore not a boolean", {R"({"hasMore":"true","forms":[{"fmId":"a"}]})"}, 1},
      {"no forms array", {R"({"hasMore":true})"}, 1, "zz, a, yy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAPIClient api;
    for (std::size_t i = 0; i < c.pages.size(); ++i) api.Reply("GET", PagePath(static_cast<int>(i) + 1), c.pages[i]);
    // Fills the pages up to the fourth with the last answer, so that reading too far shows up as a
    // wrong call count.
    for (std::size_t i = c.pages.size(); i < 4; ++i) api.Reply("GET", PagePath(static_cast<int>(i) + 1), c.pages.back());
    auto r = resolveFormNames(api, "ac 1", {"zz", "a", "yy"});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Text(), std::string("以下 fmId 不存在或当前账号不可见: ") + c.missing +
                                    "\n可执行 vexocli form list 查询有效的 fmId");
    EXPECT_EQ(api.calls.size(), c.reads);
  }
}

TEST(DatasetCreateForm, ImportAnswerFailures) {
  struct Case {
    const char* answer;
    std::vector<std::string> want;
  };
  // "fail" is matched in any case, and an empty message falls back to msg. A failed form is called
  // by the name in its own answer, else by the requested name at its position, else by its number.
  // In the list of four, the third has no name and only two were requested, so it becomes number
  // 3; the text "x" before it still takes up a position.
  const Case cases[] = {
      {R"({"result":"ok","response":{}})", {}},
      {R"({"response":[{"dsId":"d1"},{"dsId":"d2"}]})", {}},
      {R"({"result":"FAIL","error":{"message":"","msg":"表单已关联"}})", {"服务端返回失败: 表单已关联"}},
      {R"({"result":"fail"})", {"服务端返回失败"}},
      {R"({"response":[{"dsId":"d1"},"x",{"result":"fail"},{"name":"N","error":"重名"}]})",
       {"第 3 个表单: 服务端返回失败", "N: 重名"}},
      {R"({"response":{"dsInfos":[{"error":{"message":"无权限"}}]}})", {"甲: 无权限"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    auto decoded = json::unwrapJSON(c.answer);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(formImportFailures(*decoded, {"甲", "乙"}), c.want);
  }
}

}  // namespace
}  // namespace commands
