/*
 * Checks the read-only permission command and the text it shows for row rules. The command is
 * looked up in a freshly built program and its records and argument check are read without running
 * it. The two view tests feed small JSON fragments straight to the formatting functions, including
 * malformed ones, which must give a fallback text instead of an error.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/fields/permission.h"
#include "commands/root.h"

namespace commands {
namespace {

// Bad JSON in a table marks the test as failed but still returns a default value, so the remaining
// cases run.
base::json::Value Parse(std::string_view text) {
  auto v = base::json::Parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : base::json::Value();
}

TEST(PermissionCommands, GroupAndGetRecords) {
  auto p = NewProgram();
  cli::Command* group = p->root->Find({"dataset", "permission"});
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->shortText, "数据集行列权限（只读）");
  EXPECT_FALSE(group->Runnable());
  ASSERT_EQ(group->Children().size(), 1u);
  cli::Command* get = group->Children().front();
  EXPECT_EQ(get->use, "get <ds_id>");
  EXPECT_EQ(get->shortText, "查看数据集行列权限配置（含关联模板内容）");
  EXPECT_TRUE(get->aliases.empty());
  EXPECT_TRUE(get->example.empty());
  EXPECT_TRUE(get->Flags().Empty());
  // Only the first line of the long text is pinned; the rest may change freely.
  EXPECT_EQ(get->longText.substr(0, get->longText.find('\n')), "查看数据集的行权限/列权限配置（只读，对应 BI UI 的「行列权限」）。");
  ASSERT_TRUE(get->args);
  EXPECT_EQ(get->args(*get, {" ds_1"}).error().Text(), "dsId 不能包含首尾空白字符");
  EXPECT_EQ(get->args(*get, {"ds_1", "ds_2"}).error().Text(), "accepts 1 arg(s), received 2");
}

// An unknown type is shown as it stands, while a missing or non-string one gives an empty text.
TEST(PermissionView, DefaultRowRuleTexts) {
  struct Case {
    const char* rule;
    const char* want;
  };
  const Case cases[] = {
      {R"({"ruleType":"HIDDEN"})", "HIDDEN（默认不可见任何数据）"},
      {R"({"ruleType":"VISIBLE","advanced":[{"name":"x"}]})", "VISIBLE（默认可见全部数据）"},
      {R"({"ruleType":"ADVANCED"})", "ADVANCED（默认按条件过滤）: （无条件）"},
      {R"({"ruleType":"FREEFORM","freeform":"[a] > 1"})", "FREEFORM（默认按表达式过滤）: [a] > 1"},
      {R"({"ruleType":"FREEFORM"})", "FREEFORM（默认按表达式过滤）: "},
      {R"({"ruleType":"SOMETHING_NEW"})", "SOMETHING_NEW"},
      {R"({"ruleType":7})", ""},
      {R"({})", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(defaultRowRuleText(Parse(c.rule)), c.want) << c.rule;
}

// Members are read from the nested "value" object when there is one, else from the entry itself,
// and fdId stands in for a missing name. Entries that are not objects are skipped. Numbers switch
// to exponent form at the extremes: 123456 stays, 1234567 becomes 1.234567e+06.
TEST(PermissionView, ConditionTexts) {
  struct Case {
    const char* list;
    const char* want;
  };
  const Case cases[] = {
      {R"([{"value":{"name":"city","filterType":"IN","filterValue":["a",3]}}])", "city IN [a, 3]"},
      {R"([{"value":{"name":"city","filterType":"IN"}}])", "city IN"},
      {R"([{"fdId":"f1","filterType":"BETWEEN","filterValue":[0.0001,0.00009,123456,1234567,-0.5]}])",
       "f1 BETWEEN [0.0001, 9e-05, 123456, 1.234567e+06, -0.5]"},
      {R"([{"name":"x","value":"not an object","filterType":"EQ","filterValue":[false,null]}, 3])", "x EQ [false, <nil>]"},
      {R"([{"name":"tags","filterType":"IN","filterValue":[["a","b"],{"k":1}]}])", "tags IN [[a b], map[k:1]]"},
      {R"([{"name":"a","filterType":"EQ"},{"name":"b","filterType":"NE"}])", "a EQ 且 b NE"},
      {R"([])", "（无条件）"},
      {R"("not a list")", "（无条件）"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatAdvancedConditions(Parse(c.list)), c.want) << c.list;
}

}  // namespace
}  // namespace commands
