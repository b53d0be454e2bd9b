/*
 * Checks three steps for a batch of calculated fields: parsing and validating the JSON text,
 * collecting the bracketed references of a formula, and ordering entries so that a field follows
 * those it uses. The parsing and ordering tests turn success and failure alike into one string,
 * with errors under the prefix "error: ", so a single expected column covers both. No client or
 * dataset is involved; the names a dataset already has are passed in as a plain set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/fields/batch_file.h"

namespace commands {
namespace {

// Fields are joined by "/" in a fixed order and entries by " | ", so an empty member still leaves
// its slash. A name "x" with type INT, formula "1", type window and no alias or annotation reads
// "x//INT/1/window/".
std::string Outcome(const base::Result<std::vector<batchCalcField>>& r) {
  if (!r) return "error: " + r.error().Text();
  std::string out;
  for (const batchCalcField& e : *r) {
    if (!out.empty()) out += " | ";
    out += e.Name + "/" + e.Alias + "/" + e.FdType + "/" + e.Formula + "/" + e.CalculationType + "/" + e.Annotation;
  }
  return out;
}

// The table pins what is normalised and what is kept. Names are trimmed, the type is upper-cased
// and falls back to DOUBLE when missing or null, and a formula keeps its spaces (" 1 ") yet is
// refused when blank. Uniqueness goes by display name, the alias if given and else the name: two
// entries named 利润 with different aliases pass, while name "a" and a later alias "a" clash.
// Parentheses are allowed in a name but not in an alias.
TEST(BatchCalcFieldFile, ReadsAndChecksEntries) {
  // Shared start of the errors for text that is not an array of field objects. Entry checks such
  // as a missing name use their own wording with a position counted from 1.
  const std::string arrayError = "error: --file 必须是 JSON 数组（[{\"name\":...,\"formula\":...}]）: ";
  struct Case {
    const char* file;
    std::string want;
  } cases[] = {
      {R"([{"name":" 利润率 ","formula":"[a]/[b]"}])", "利润率//DOUBLE/[a]/[b]//"},
      {R"([{"NAME":"x","Formula":"1","fdtype":"int","calculationType":"window","annotation":"注","fdId":"f","seqNo":3}])",
       "x//INT/1/window/注"},
      {R"([{"name":"x","alias":"X","formula":" 1 ","fdType":null}])", "x/X/DOUBLE/ 1 //"},
      // Of two members that match one field, the one written last wins,
      // whatever their byte order; a null one counts as absent.
      {R"([{"name":"a","NAME":"b","formula":"1"}])", "b//DOUBLE/1//"},
      {R"([{"Name":"b","name":"a","formula":"1"}])", "a//DOUBLE/1//"},
      {R"([{"name":"a","NAME":null,"formula":"1"}])", "a//DOUBLE/1//"},
      {R"([{"name":"利润","alias":"利润A","formula":"1"},{"name":"利润","alias":"利润B","formula":"2"}])",
       "利润/利润A/DOUBLE/1// | 利润/利润B/DOUBLE/2//"},
      {R"j([{"name":"a(b)","formula":"1"}])j", "a(b)//DOUBLE/1//"},
      {"null", "error: --file 中没有任何计算字段"},
      {"[]", "error: --file 中没有任何计算字段"},
      {"", arrayError + "unexpected end of JSON input"},
      {R"({"name":"x","formula":"1"})", arrayError + "cannot unmarshal object into an array of field objects"},
      {R"([{"name":"x","formula":"1"},3])", arrayError + "cannot unmarshal number into a field object (element 2)"},
      {R"([{"name":1,"formula":"1"}])", arrayError + "cannot unmarshal number into the text member \"name\" of element 1"},
      {R"([{"name":"x","formula":"1"},null])", "error: --file 第 2 条缺少 name"},
      {R"([{"name":"  ","formula":"1"}])", "error: --file 第 1 条缺少 name"},
      {R"([{"name":" 利润率 ","formula":"  "}])", "error: --file 第 1 条（利润率）缺少 formula"},
      {R"([{"name":"x","formula":null}])", "error: --file 第 1 条（x）缺少 formula"},
      {R"([{"name":"a{b","formula":"1"}])",
       "error: --file 第 1 条字段名 \"a{b\" 含保留字符（[ ] ` { } 均不允许；方括号和反引号会让公式无法用 [字段名] "
       "引用它，花括号会让该字段删不掉）"},
      {R"j([{"name":"a","alias":"b(c)","formula":"1"}])j",
       "error: --file 第 1 条 alias \"b(c)\" 含保留字符（[ ] ` ( ) { } 均不允许）"},
      {R"([{"name":"利润","formula":"1"},{"name":"x","formula":"1"},{"name":" 利润","formula":"2"}])",
       "error: --file 第 3 条与第 1 条的展示名都是 \"利润\"，展示名在数据集内必须唯一"},
      {R"([{"name":"a","formula":"1"},{"name":"b","alias":"a","formula":"2"}])",
       "error: --file 第 2 条与第 1 条的展示名都是 \"a\"，展示名在数据集内必须唯一"},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(parseBatchCalcFieldFile(c.file)), c.want) << c.file;
}

// References come back once each, in order of first appearance. Names under the DYNAMIC_PARAMS.
// and WORKFLOW_PARAMS. prefixes are left out, and the prefix match is case-sensitive, so
// dynamic_params.x stays. Spaces inside brackets are kept. Brackets within a quoted SQL string
// count too: '[b]' yields b. An empty pair or an unclosed bracket yields nothing.
TEST(BatchCalcFieldFile, ExtractsReferences) {
  struct Case {
    const char* formula;
    std::vector<std::string> want;
  } cases[] = {
      {"[a] + [a] * [DYNAMIC_PARAMS.rate]", {"a"}},
      {"[[a]]", {"a"}},
      {"[ a ]", {" a "}},
      {"SUM([利润]) OVER(PARTITION BY [地区]) / [WORKFLOW_PARAMS.x] + [利润]", {"利润", "地区"}},
      {"CASE WHEN [a] = '[b]' THEN 1 END", {"a", "b"}},
      {"[] + [x", {}},
      {"[dynamic_params.x]", {"dynamic_params.x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(extractFormulaRefs(c.formula), c.want) << c.formula;
}

std::vector<batchCalcField> Entries(std::initializer_list<std::pair<const char*, const char*>> nameAndFormula) {
  std::vector<batchCalcField> out;
  // Positional initialisation: the values must follow the declared member order, with the alias,
  // calculation type and annotation left empty.
  for (auto [name, formula] : nameAndFormula) out.push_back({name, "", "DOUBLE", formula, "", ""});
  return out;
}

// Entries that are ready come out in file order, and one released later goes behind those already
// waiting: for P using Q, then Q and R, the result is Q R P. A reference may name an alias, as [乙]
// does. The cycle error lists every entry that could not be placed, so C, which only uses A,
// appears beside A and B.
TEST(BatchCalcFieldFile, OrdersByDependencies) {
  const fieldNameSet known = {"销售额", "sales"};
  struct Case {
    std::vector<batchCalcField> entries;
    std::string want;  // names in order, or the error
  } cases[] = {
      {Entries({{"P", "[Q]"}, {"R", "1"}, {"Q", "2"}}), "R Q P"},
      {Entries({{"P", "[Q]"}, {"Q", "1"}, {"R", "2"}}), "Q R P"},
      {Entries({{"A", "[C]"}, {"B", "[C]"}, {"C", "[销售额]"}}), "C A B"},
      {Entries({{"A", "[B]"}, {"B", "[A]"}, {"C", "[A]"}, {"D", "[sales]"}}),
       "error: 以下计算字段之间存在循环引用，无法确定创建顺序: A, B, C"},
      {Entries({{"A", "[A] + 1"}}), "error: 字段 \"A\" 的公式引用了自己"},
      // The batch is looked at before the dataset: a field of the batch that
      // shares an existing name is the one referenced.
      {Entries({{"sales", "[sales]"}}), "error: 字段 \"sales\" 的公式引用了自己"},
      {Entries({{"A", "[成本]"}}),
       "error: 字段 \"A\" 的公式引用了 [成本]，该字段既不在数据集中也不在本批次内\n可执行 vexods dataset fields <dsId> "
       "核对字段名"},
      {{{"a", "甲", "DOUBLE", "[乙]", "", ""}, {"b", "乙", "DOUBLE", "1", "", ""}}, "b a"},
      {{{"a", "甲", "DOUBLE", "[甲]", "", ""}}, "error: 字段 \"甲\" 的公式引用了自己"},
  };
  for (const Case& c : cases) {
    auto r = topoSortBatchCalcFields(c.entries, known);
    std::string got;
    if (!r) {
      got = "error: " + r.error().Text();
    } else {
      // A space goes in front of each name but the first, giving "R Q P".
      for (const batchCalcField& e : *r) got += (got.empty() ? "" : " ") + e.Name;
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(BatchCalcFieldFile, LongChainOrdersInFull) {
  // Written in reverse, each field using the one after it.
  std::vector<batchCalcField> chain;
  // The chain is 20,000 links deep, so a sort that recursed once per link would need as many
  // nested calls.
  const int n = 20000;
  for (int i = 0; i < n; ++i)
    chain.push_back({"f" + std::to_string(i), "", "DOUBLE", i + 1 < n ? "[f" + std::to_string(i + 1) + "]" : "1", "", ""});
  auto r = topoSortBatchCalcFields(chain, {});
  // Must be an ASSERT: the lines below dereference the result, which holds no list after an error.
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(r->size(), static_cast<std::size_t>(n));
  EXPECT_EQ(r->front().Name, "f19999");
  EXPECT_EQ(r->back().Name, "f0");
}

}  // namespace
}  // namespace commands
