/*
 * Tests the functions behind field updates on values in memory, with no client involved. Entries
 * from the metadata file are merged with the alias and annotation flags into one column object per
 * fdId, and that same form is what the alias and ID checks take. The last two tests cover
 * calculated fields: which members differ from the live field, and where the ID of a newly created
 * one is found.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "commands/fields/fields.h"

namespace commands {
namespace {

using base::json::Value;

// A failed parse is recorded and yields an empty list, so the calling test goes on without
// touching an absent value.
std::vector<Value> Elements(std::string_view text) {
  auto r = parseFieldMetadataFile(text);
  EXPECT_TRUE(r) << text;
  return r ? *r : std::vector<Value>{};
}

// Errors get a prefix so that one string can stand for either outcome in the table.
std::string Columns(const base::Result<std::vector<base::json::Object>>& r) {
  if (!r) return "error: " + r.error().Text();
  base::json::Array a(r->begin(), r->end());
  return base::json::WriteCompact(Value(a));
}

// File entries come first, then aliases, then annotations, and a later value for the same fdId
// wins. The flags therefore list F2 before F1 in the first case. An empty value is kept, an entry
// with nothing but its fdId is dropped, and a flag is split at its first equals sign.
TEST(UpdateFields, BuildsColumnsInFirstMentionOrder) {
  struct Case {
    const char* file;
    std::vector<std::string> alias, annotation;
    std::string want;
  } cases[] = {
      {"[]", {"F2=X"}, {"F1=y"}, R"([{"alias":"X","fdId":"F2"},{"annotation":"y","fdId":"F1"}])"},
      {R"([{"fdId":"F1","alias":"文件"},{"fdId":"F2","annotation":"a"}])", {"F1=旗标", "F3="}, {},
       R"([{"alias":"旗标","fdId":"F1"},{"annotation":"a","fdId":"F2"},{"alias":"","fdId":"F3"}])"},
      {R"([{"fdId":"F1","alias":"a"},{"fdId":"F1","annotation":"b"},{"fdId":"F1","alias":"c"}])", {}, {},
       R"([{"alias":"c","annotation":"b","fdId":"F1"}])"},
      {R"([{"fdId":"F1"}])", {}, {}, "[]"},
      {"null", {"F1=a=b"}, {}, R"([{"alias":"a=b","fdId":"F1"}])"},
      {R"([{"alias":"x"}])", {}, {}, "error: --file 第 1 条缺少 fdId"},
      {R"([{"fdId":7}])", {}, {}, "error: --file 第 1 条缺少 fdId"},
      {R"([{"fdId":"F1","alias":null}])", {}, {}, "error: --file 第 1 条 alias 必须是字符串"},
      {R"([{"fdId":"F1","alias":"a","annotation":1}])", {}, {}, "error: --file 第 1 条 annotation 必须是字符串"},
      {"[]", {"F1"}, {}, "error: --alias 格式必须为 <fdId>=<值>，实际: \"F1\""},
      {"[]", {}, {"=x"}, "error: --annotation 格式必须为 <fdId>=<值>，实际: \"=x\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Columns(buildFieldUpdateColumns(Elements(c.file), c.alias, c.annotation)), c.want) << c.file;
}

TEST(UpdateFields, AnnotationLimitCountsUTF16Units) {
  // 1 + 1 + 2 units, as the emoji needs a surrogate pair; 125 of them therefore fill the limit of
  // 250 exactly.
  EXPECT_EQ(utf16Length("a注😀"), 4u);
  const std::string astral = [] {
    std::string s;
    for (int i = 0; i < 125; ++i) s += "😀";
    return s;
  }();
  EXPECT_TRUE(buildFieldUpdateColumns({}, {}, {"F1=" + std::string(250, 'a')}));
  EXPECT_TRUE(buildFieldUpdateColumns({}, {}, {"F1=" + astral}));
  auto over = buildFieldUpdateColumns({}, {}, {"F1=" + astral + "a"});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Text(), "字段 F1 的 annotation 长度 251 超过上限 250 字符");
}

TEST(UpdateFields, MetadataFileShapes) {
  const std::string prefix = "--file 必须是 JSON 数组（[{\"fdId\":...,\"alias\":...,\"annotation\":...}]）: ";
  struct Case {
    const char* file;
    std::string want;
  } cases[] = {
      {"", prefix + "unexpected end of JSON input"},
      {"{}", prefix + "cannot unmarshal object into an array of objects"},
      {"[{},\"x\"]", prefix + "cannot unmarshal string into an object (element 2)"},
  };
  for (const Case& c : cases) {
    auto r = parseFieldMetadataFile(c.file);
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error().Text(), c.want);
  }
  // Unlike the string above, a null element is accepted and turned into an object.
  EXPECT_EQ(Elements("[null]").size(), 1u);
  EXPECT_TRUE(Elements("[null]")[0].IsObject());
}

std::vector<base::json::Object> Cols(std::string_view json) {
  auto v = base::json::Parse(json);
  // This check does not stop the helper, and v is dereferenced next, so callers must pass valid
  // JSON.
  EXPECT_TRUE(v);
  std::vector<base::json::Object> out;
  for (const Value& c : v->AsArray()) out.push_back(c.AsObject());
  return out;
}

TEST(UpdateFields, AliasChecksBeforeAndAgainstTheDataset) {
  // Clearing two aliases at once is no clash, although both values are the same empty text.
  EXPECT_TRUE(validateAliasValues(Cols(R"([{"fdId":"F1","alias":""},{"fdId":"F2","alias":""}])")));
  EXPECT_EQ(validateAliasValues(Cols(R"([{"fdId":"F1","alias":"a`b"}])")).error().Text(),
            "字段 F1 的展示名 \"a`b\" 含保留字符（[ ] ` ( ) { } 均不允许），请改名后重试");

  // A field shows its alias, or its name when the alias is empty. Conflicts are judged on the
  // state after the whole update, so the swap passes, while the existing dup pair is reported once
  // an update adds F3 to it.
  const std::vector<datasetFieldMeta> live = {{"F1", "a", "X"}, {"F2", "b", "Y"}, {"F3", "c", ""},
                                              {"F4", "d", "dup"}, {"F5", "e", "dup"}};
  struct Case {
    const char* columns;
    std::string want;  // empty: accepted
  } cases[] = {
      {R"([{"fdId":"F1","alias":"Y"},{"fdId":"F2","alias":"X"}])", ""},       // a swap
      {R"([{"fdId":"F4","annotation":"n"}])", ""},                            // untouched duplicates
      {R"([{"fdId":"F1","alias":"c"}])", "展示名 \"c\" 将同时属于字段 F1, F3"},  // another field's name
      {R"([{"fdId":"F1","alias":"b"}])", ""},                                 // a name hidden by an alias
      {R"([{"fdId":"F2","alias":""}])", ""},                                  // cleared: its name b
      {R"([{"fdId":"F3","alias":"dup"}])", "展示名 \"dup\" 将同时属于字段 F3, F4, F5"},
  };
  for (const Case& c : cases) {
    auto r = validateAliasConflicts(live, Cols(c.columns));
    if (std::string(c.want).empty()) {
      EXPECT_TRUE(r) << c.columns << ": " << r.error().Text();
    } else {
      ASSERT_FALSE(r) << c.columns;
      EXPECT_EQ(r.error().Text(), "更新后存在展示名冲突（数据集内展示名/原名需唯一，服务端会报 2002 duplicateFieldError）:\n  " +
                                      c.want);
    }
  }
  // With no live fields, F1 counts as unknown.
  EXPECT_EQ(verifyFieldIDsExist("ds", {}, Cols(R"([{"fdId":"F1","alias":"x"}])")).error().Text(),
            "以下 fdId 在数据集 ds 中不存在: F1\n可执行 vexods dataset fields ds 查询正确的 fdId");
}

TEST(CalcFieldApply, ComparesOnlyWhatTheFileDeclares) {
  calcFieldLive live;
  live.Name = "n";
  live.Alias = "A";
  // Blanks around a formula are ignored but those inside count: "[x] + 1" equals this one and
  // "[x]+1" does not.
  live.Formula = " [x] + 1 ";
  live.FdType = "DOUBLE";
  // The first case says normal here and still wants no update.
  live.CalcType = "aggregation";
  live.Raw = Value(base::json::Object{{"annotation", "注"}});
  struct Case {
    batchCalcField entry;
    std::vector<std::string> want;
  } cases[] = {
      {{"n", "", "double", "[x] + 1", "normal", ""}, {}},
      {{"n", "A", "DOUBLE", "[x]+1", "", "注"}, {"formula"}},
      {{"n", "B", "STRING", "[x] + 1", "", "新"}, {"fdType", "alias", "annotation"}},
      {{"m", "A", "DOUBLE", "[x] + 1", "", ""}, {"name"}},
  };
  // Empty members of an entry are not declared and so not compared.
  for (const Case& c : cases) EXPECT_EQ(calcFieldNeedsUpdate(live, c.entry), c.want) << c.entry.Name;
}

// A listed field must match by name and have a formula, which passes over the physical column p.
// If its ID is not text the result is empty, with no fallback to the top level. Without such
// lists, a non-empty fdId is preferred to id.
TEST(CalcFieldAdd, FindsTheCreatedFieldID) {
  struct Case {
    const char* payload;
    const char* want;
  } cases[] = {
      {R"({"columns":[{"name":"n","formula":"","fdId":"p"},{"name":"n","formula":"1","fdId":"c"}],"fdId":"x"})", "c"},
      {R"({"virtualColumns":[{"name":"n","formula":"1","fdId":5}],"fdId":"x"})", ""},
      {R"({"fdId":"x","id":"y"})", "x"},
      {R"({"fdId":"","id":"y"})", "y"},
      {R"({"columns":"n"})", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(findCreatedFieldID(*base::json::Parse(c.payload), "n"), c.want) << c.payload;
}

}  // namespace
}  // namespace commands
