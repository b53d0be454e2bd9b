/*
 * Follows the text of a --where option until it becomes the JSON conditions of a clear request.
 * splitClearWhere cuts it into field, operator and value; buildClearConditions then looks the
 * field up in the dataset's columns and shapes the value to suit the operator. Clearing everything
 * takes a separate route that needs only a column with an ID. The preview printer is tested apart
 * from these, on raw response texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/fake_api_client.h"
#include "../support/flag_records.h"
#include "../support/parse_json.h"
#include "base/json.h"
#include "commands/dataset/clear_data.h"
#include "commands/dataset/shared.h"
#include "commands/root.h"

namespace commands {
namespace {

namespace json = base::json;
using testsupport::ParseJSON;

// Columns: 日期 (alias 下单日期), 区域, 金额, 备注, 订单 日期; one without fdId.
const char* kColumns = R"([
  {"name":"无ID"},
  {"fdId":"f1","name":"日期","alias":"下单日期","fdType":"DATE"},
  {"fdId":"f2","name":"区域","fdType":"STRING"},
  {"fdId":"f3","name":"金额","fdType":"DOUBLE"},
  {"fdId":"f4","name":"备注","fdType":"STRING"},
  {"fdId":"f5","name":"订单 日期","fdType":3}
])";

TEST(DatasetClearData, FlagRecords) {
  using T = cli::FlagType;
  const testsupport::FlagWant want[] = {
      {"where", "", T::kStringArray, "", "清理条件 \"字段 操作符 值\"（可重复，AND 组合）"},
      {"all", "", T::kBool, "", "清空数据集全部数据"},
      {"yes", "", T::kBool, "", "确认执行清理（否则只预览）"},
      {"dry-run", "", T::kBool, "", "仅预览待清理数据，不执行"},
  };
  auto p = NewProgram();
  cli::Command* cmd = p->root->Find({"dataset", "clear-data"});
  ASSERT_NE(cmd, nullptr);
  testsupport::ExpectFlags(*cmd, want);
}

// Blanks separate the words, which is why "a=1" is refused. Blanks inside a field name shrink to
// one and the operator is lowercased. The first word belongs to the field even if it looks like an
// operator: "= = 1" works, whereas "in 1" fails because no operator follows.
TEST(DatasetClearData, SplitWhere) {
  struct Case {
    const char* text;
    const char* field;
    const char* op;
    const char* value;
  } cases[] = {
      {"日期 < 2024-01-01", "日期", "<", "2024-01-01"},
      {"  订单   日期 >= 2024-01-01 ", "订单 日期", ">=", "2024-01-01"},
      {"城市 IN 北京", "城市", "in", "北京"},
      {"备注 is-null", "备注", "is-null", ""},
      // The value is the text after the operator as typed, trimmed at its
      // ends only: inner blanks and quotes stay.
      {"备注 contains a,   b", "备注", "contains", "a,   b"},
      {"备注 = \"x  y\"\t", "备注", "=", "\"x  y\""},
      // The first operator word from the second word on decides.
      {"= = 1", "=", "=", "1"},
      {"a in b in c", "a", "in", "b in c"},
  };
  for (const Case& c : cases) {
    auto w = splitClearWhere(c.text);
    ASSERT_TRUE(w) << c.text << ": " << w.error().Text();
    EXPECT_EQ(w->field, c.field) << c.text;
    EXPECT_EQ(w->op, c.op) << c.text;
    EXPECT_EQ(w->value, c.value) << c.text;
  }

  EXPECT_EQ(splitClearWhere(" \t").error().Text(), "--where 不能为空");
  const std::string ops = "= != > >= < <= in not-in contains not-contains between is-null not-null";
  for (const char* bad : {"a=1", "in 1", "金额 大于 1"})
    EXPECT_EQ(splitClearWhere(bad).error().Text(),
              "--where \"" + std::string(bad) + "\" 格式错误，应为 \"字段 操作符 值\"，支持的操作符: " + ops)
        << bad;
}

TEST(DatasetClearData, SplitAndTrim) {
  // Blank pieces are dropped, so " , " yields an empty list; that is how "区域 IN , ," below ends up
  // without a value.
  EXPECT_EQ(splitAndTrim(" 华东, ,华南 ,"), (std::vector<std::string>{"华东", "华南"}));
  EXPECT_EQ(splitAndTrim(" , "), std::vector<std::string>{});
}

// Only in and between split their value at commas; not-contains keeps "a, b" whole. Values are
// sent as text even for numeric columns, so 1000 becomes "1000". One bad clause fails the whole
// list, even after good ones.
TEST(DatasetClearData, ConditionForms) {
  const json::Array columns = ParseJSON(kColumns).AsArray();
  struct Case {
    std::vector<std::string> where;
    const char* want;  // the conditions, or the error text
  } cases[] = {
      {{"日期 < 2024-01-01"},
       R"([{"not":false,"type":"condition","value":{"fdId":"f1","fdType":"DATE","filterType":"LT","filterValue":["2024-01-01"],"name":"日期"}}])"},
      {{"区域 in 华东,华南", "金额 > 1000"},
       R"([{"not":false,"type":"condition","value":{"fdId":"f2","fdType":"STRING","filterType":"IN","filterValue":["华东","华南"],"name":"区域"}},{"not":false,"type":"condition","value":{"fdId":"f3","fdType":"DOUBLE","filterType":"GT","filterValue":["1000"],"name":"金额"}}])"},
      {{"金额 between 0, 100"},
       R"([{"not":false,"type":"condition","value":{"fdId":"f3","fdType":"DOUBLE","filterType":"BT","filterValue":["0","100"],"name":"金额"}}])"},
      {{"备注 is-null"},
       R"([{"not":false,"type":"condition","value":{"fdId":"f4","fdType":"STRING","filterType":"IS_NULL","filterValue":[],"name":"备注"}}])"},
      {{"备注 NOT-CONTAINS a, b"},
       R"([{"not":false,"type":"condition","value":{"fdId":"f4","fdType":"STRING","filterType":"NOT_CONTAINS","filterValue":["a, b"],"name":"备注"}}])"},
      // By alias: the condition carries the column's name; an fdType that
      // is no text is sent empty.
      {{"下单日期 != x", "订单 日期 not-null"},
       R"([{"not":false,"type":"condition","value":{"fdId":"f1","fdType":"DATE","filterType":"NE","filterValue":["x"],"name":"日期"}},{"not":false,"type":"condition","value":{"fdId":"f5","fdType":"","filterType":"NOT_NULL","filterValue":[],"name":"订单 日期"}}])"},
      {{"金额 = 1", "城市 = 北京"}, "--where 中的字段 \"城市\" 不存在于数据集\n可选字段: 日期, 区域, 金额, 备注, 订单 日期"},
      {{"无ID = 1"}, "--where 中的字段 \"无ID\" 不存在于数据集\n可选字段: 日期, 区域, 金额, 备注, 订单 日期"},
      {{"日期 = 1", "a=1"}, "--where \"a=1\" 格式错误，应为 \"字段 操作符 值\"，支持的操作符: = != > >= < <= in "
                           "not-in contains not-contains between is-null not-null"},
      {{"备注 is-null x"}, "--where \"备注 is-null x\": 操作符 is-null 不需要值"},
      {{"金额 >="}, "--where \"金额 >=\": 操作符 >= 需要一个值"},
      {{"金额 between 1"}, "--where \"金额 between 1\": between 需要两个逗号分隔的值（如 \"0,100\"）"},
      {{"金额 between 1,2,3"}, "--where \"金额 between 1,2,3\": between 需要两个逗号分隔的值（如 \"0,100\"）"},
      {{"区域 IN , ,"}, "--where \"区域 IN , ,\": 操作符 in 需要至少一个逗号分隔的值"},
      {{""}, "--where 不能为空"},
  };
  for (const Case& c : cases) {
    auto got = buildClearConditions(c.where, columns);
    // In the failing lists with two clauses it is the last one that is wrong, so it makes the best
    // label.
    const std::string label = c.where.back();
    // The first character tells the two kinds of case apart: conditions are a JSON array, so an
    // expected error text must not begin with a bracket.
    if (c.want[0] == '[') {
      ASSERT_TRUE(got) << label << ": " << got.error().Text();
      // Writing both sides compactly keeps spacing in the expected text from mattering.
      EXPECT_EQ(json::WriteCompact(*got), json::WriteCompact(ParseJSON(c.want))) << label;
    } else {
      ASSERT_FALSE(got) << label;
      EXPECT_EQ(got.error().Text(), c.want) << label;
    }
  }
}

// There is no condition meaning "everything", so the body asks for rows where one column is null
// OR not null, which together cover all rows. The column without fdId comes first in kColumns and
// is passed over in favour of f1.
TEST(DatasetClearData, AllBodyUsesTheFirstColumnWithAnID) {
  auto body = buildClearAllBody(ParseJSON(kColumns).AsArray());
  ASSERT_TRUE(body);
  EXPECT_EQ(json::WriteCompact(*body),
            R"({"combineType":"OR","conditions":[)"
            R"({"not":false,"type":"condition","value":{"fdId":"f1","fdType":"DATE","filterType":"IS_NULL","filterValue":[],"name":"日期"}},)"
            R"({"not":false,"type":"condition","value":{"fdId":"f1","fdType":"DATE","filterType":"NOT_NULL","filterValue":[],"name":"日期"}}]})");
  // None of these offers a usable ID: no columns at all, a column without fdId, an element that is
  // no object, and an empty fdId.
  for (const char* columns : {"[]", R"([{"name":"a"},"x",{"fdId":""}])"}) {
    auto none = buildClearAllBody(ParseJSON(columns).AsArray());
    ASSERT_FALSE(none) << columns;
    EXPECT_EQ(none.error().Text(), "数据集没有可用列，无法构造清理条件");
  }
}

TEST(DatasetClearData, Preview) {
  // Builds 0,1,...,24. The rows are bare numbers, so each prints as a line of its own.
  std::string rows25;
  for (int i = 0; i < 25; ++i) rows25 += (i ? "," : "") + std::to_string(i);
  // A row that is an array is joined with " | ", while an object row is printed as indented JSON.
  // Headings prefer the alias over the name, and schema entries that are not objects are ignored.
  // Without a sample array the whole response is printed, and text that is not JSON is passed
  // through with a line feed added.
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"rows with schema, cells in their text forms",
       R"({"response":{"schema":[{"name":"a","alias":"甲"},{"name":"b"},"x"],"data":[[1500000,123456,null,true,"t",[1,"x"],{"k":1}],{"o":1}]}})",
       "# 待清理数据预览（样本 2 行）\n甲 | b\n1.5e+06 | 123456 | <nil> | true | t | [1 x] | map[k:1]\n{\n  \"o\": 1\n}\n"},
      {"rows member, no schema", R"({"rows":[],"schema":[1]})", "# 待清理数据预览（样本 0 行）\n"},
      {"more than 20 rows", "{\"data\":[" + rows25 + "]}", ""},
      {"no sample array", R"({"response":{"total":3}})", "# 待清理数据预览\n{\n  \"total\": 3\n}\n"},
      {"not JSON", "busy", "busy\n"},
  };
  std::string want25 = "# 待清理数据预览（样本 25 行）\n";
  for (int i = 0; i < 20; ++i) want25 += std::to_string(i) + "\n";
  // Index 2 is the "more than 20 rows" case, whose text is built here; it has to move along if the
  // cases are reordered. The heading counts all 25 rows although only 20 are printed.
  cases[2].want = want25 + "...（其余 5 行样本省略）\n";
  for (const Case& c : cases) {
    std::ostringstream out;
    printClearPreview(out, c.text);
    EXPECT_EQ(out.str(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace commands
