// Option keys and primary keys inside an update.
#include <gtest/gtest.h>

#include <string>

#include "../support/parse_json.h"
#include "formdsl/merge.h"

namespace formdsl {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;
using testsupport::ParseJSON;
using base::json::WriteCompact;

Array Options(std::string_view text) { return ParseJSON(text).AsArray(); }

TEST(FormMergeKeys, MintedKeys) {
  EXPECT_EQ(nextOptionKey({}), "o_m001");
  // The lowest free number wins, so the gap at 2 is filled before 4 is tried.
  EXPECT_EQ(nextOptionKey({"o_m001", "o_m003"}), "o_m002");
  keySet full;
  // nextOptionKey reads the set without adding to it, so the loop inserts the result itself and
  // fills o_m001 to o_m999. Three digits are a minimum width: the next key is o_m1000, not a wrap
  // to a used one.
  for (int n = 1; n <= 999; ++n) full.insert(nextOptionKey(full));
  EXPECT_EQ(nextOptionKey(full), "o_m1000");
}

TEST(FormMergeKeys, AddedFieldOptions) {
  keySet used = {"o_001_001", "o_m001"};
  // Option a wants o_001_001, which is taken, and gets o_m002 because o_m001 is taken too. b keeps
  // the free o_001_002, the string is dropped, c has no key and gets o_m003, and d repeats
  // o_001_001 and gets o_m004.
  Object settings = ParseJSON(R"({"required":false,"options":[
      {"key":"o_001_001","value":"a"},{"key":"o_001_002","value":"b"},"junk",{"value":"c"},{"key":"o_001_001","value":"d"}]})")
                        .AsObject();
  Object out = registerNewFieldOptionKeys(settings, used);
  EXPECT_EQ(WriteCompact(out["options"]),
            R"([{"key":"o_m002","value":"a"},{"key":"o_001_002","value":"b"},{"key":"o_m003","value":"c"},)"
            R"({"key":"o_m004","value":"d"}])");
  EXPECT_EQ(out["required"], Value(false));
  // Kept and minted keys alike are added to the caller's set, so passing one set from field to
  // field keeps option keys unique across the form.
  EXPECT_EQ(used, (keySet{"o_001_001", "o_001_002", "o_m001", "o_m002", "o_m003", "o_m004"}));
  // The declaration keeps its own keys.
  EXPECT_EQ(settings["options"].AsArray()[0]["key"], Value("o_001_001"));

  // An empty list stays as it is, and no other member is filled in.
  Object none = ParseJSON(R"({"options":[]})").AsObject();
  EXPECT_EQ(WriteCompact(Value(registerNewFieldOptionKeys(none, used))), R"({"options":[]})");
}

// Options are compared by position, on value and label, and as text: the number 1 equals "1" and a
// null label equals an empty one. Keys and extra members do not count. A bare string does not
// match even its own copy.
TEST(FormMergeKeys, SameSequence) {
  struct Case {
    const char* online;
    const char* declared;
    bool same;
  };
  const Case cases[] = {
      {"[]", "[]", true},
      {R"([{"key":"k1","value":"a","label":"A","x":1}])", R"([{"key":"o_001_001","value":"a","label":"A"}])", true},
      {R"([{"value":1,"label":null}])", R"([{"value":"1","label":""}])", true},
      {R"([{"value":"a","label":"A"}])", R"([{"value":"a","label":"B"}])", false},
      {R"([{"value":"a"},{"value":"b"}])", R"([{"value":"b"},{"value":"a"}])", false},
      {R"([{"value":"a"}])", R"([{"value":"a"},{"value":"b"}])", false},
      {R"(["a"])", R"(["a"])", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sameOptionSequence(Options(c.online), Options(c.declared)), c.same) << c.online << " " << c.declared;
}

// A declared option finds its online key by value, not by position: after the swap b still has k2
// and a has k1. When values, labels and order agree, the online list is returned whole, extra
// members included, and changed is false.
TEST(FormMergeKeys, ChooserOptions) {
  struct Case {
    const char* what;
    const char* online;
    const char* declared;
    const char* merged;
    bool changed;
  };
  // In the minted case the new value b declares o_001_001, which online a holds. It gets o_m001
  // even though a is gone from the declared list.
  const Case cases[] = {
      {"same values and labels keep the online options", R"([{"key":"k1","value":"a","label":"A","extra":1}])",
       R"([{"key":"o_001_001","value":"a","label":"A"}])", R"([{"extra":1,"key":"k1","label":"A","value":"a"}])", false},
      {"swapped options keep their keys", R"([{"key":"k1","value":"a","label":"a"},{"key":"k2","value":"b","label":"b"}])",
       R"([{"key":"o_001_001","value":"b","label":"b"},{"key":"o_001_002","value":"a","label":"a"}])",
       R"([{"key":"k2","label":"b","value":"b"},{"key":"k1","label":"a","value":"a"}])", true},
      {"a relabelled option keeps its key", R"([{"key":"k1","value":"a","label":"a"}])",
       R"([{"key":"o_001_001","value":"a","label":"甲"}])", R"([{"key":"k1","label":"甲","value":"a"}])", true},
      {"a new value keeps a free declared key", R"([{"key":"k1","value":"a","label":"a"}])",
       R"([{"key":"o_001_002","value":"b","label":"b"}])", R"([{"key":"o_001_002","label":"b","value":"b"}])", true},
      {"a new value whose declared key is taken gets a minted one", R"([{"key":"o_001_001","value":"a","label":"a"}])",
       R"([{"key":"o_001_001","value":"b","label":"b"},"junk"])", R"([{"key":"o_m001","label":"b","value":"b"}])", true},
      {"an online option without a key gives none", R"([{"value":"a","label":"a"},{"key":null,"value":"b"}])",
       R"([{"key":"o_001_001","value":"a","label":"A"},{"value":"b","label":"b"}])",
       R"([{"key":"o_001_001","label":"A","value":"a"},{"key":"o_m001","label":"b","value":"b"}])", true},
      {"a declared list where none was online", "null", R"([{"key":"o_001_001","value":"a"}])",
       R"([{"key":"o_001_001","value":"a"}])", true},
      {"both absent", "null", "null", "[]", false},
  };
  for (const Case& c : cases) {
    // Both values are kept in locals because the merge is given pointers to the arrays inside
    // them.
    const Value online = ParseJSON(c.online);
    const Value declared = ParseJSON(c.declared);
    // The used set holds every online key before the merge, as the update builds it.
    keySet used;
    // A null key, as in {"key":null,"value":"b"}, fails the string test and reserves nothing.
    for (const Value& o : online.AsArray())
      if (o["key"].IsString()) used.insert(o["key"].AsString());
    // A JSON null becomes a null pointer, the sign for no options list. Two absent lists merge to
    // [] without a change, while a declared list against none is a change.
    auto [merged, changed] = mergeChooserOptions(online.IsArray() ? &online.AsArray() : nullptr,
                                                 declared.IsArray() ? &declared.AsArray() : nullptr, used);
    EXPECT_EQ(WriteCompact(Value(merged)), c.merged) << c.what;
    EXPECT_EQ(changed, c.changed) << c.what;
  }
}

TEST(FormMergeKeys, RemovedFieldKeysAreNotHandedOut) {
  // o_002_001 belonged to a field the update removes; it stays in the used set.
  keySet used = {"o_001_001", "o_002_001"};
  // The online list alone does not show that o_002_001 is taken, so the merge has to consult the
  // set. Option a is not declared and goes, which puts z first in the result.
  Array online = Options(R"([{"key":"o_001_001","value":"a"}])");
  Array declared = Options(R"([{"key":"o_002_001","value":"z"}])");
  auto [merged, changed] = mergeChooserOptions(&online, &declared, used);
  EXPECT_TRUE(changed);
  EXPECT_EQ(merged[0]["key"], Value("o_m001"));
}

// With set false the online list is the source. With set true the declared names replace it, and
// an empty list then means no primary key.
struct KeyCase {
  const char* what;
  bool set;                            // setPrimaryKeys was called
  std::vector<std::string> declared;   // its names
  const char* online;                  // the online settings' primaryKeys
  const char* definition;              // the merged widgets
  // Names of the fields the update deletes; the refusal prints the full list.
  std::vector<std::string> removed;
  const char* want;                    // the list, or the error text
};

TEST(FormMergeKeys, PrimaryKeys) {
  // 新列 is being added and has no fdId yet, so its key entry leaves fdId out instead of writing an
  // empty one. TEXT is refused as a key type, TABLE is not.
  const char* widgets = R"([
      {"fdId":"f1","name":"客户编号","keyId":"k_001","type":"STRING"},
      {"fdId":"f2","name":"备注","keyId":"k_002","type":"TEXT"},
      {"fdId":"f3","name":"明细","keyId":"k_003","type":"TABLE"},
      {"name":"新列","keyId":"k_004","type":"NUMBER"}])";
  // Carried keys are matched by fdId and take the widget's current name: f1 goes from 客户 to 客户编号
  // and retains its x. An entry without fdId passes through and the 7 is dropped. f9 has no widget
  // left, which is refused unless the script sets the keys itself, as in the cleared case.
  // Declared names must match exactly, spaces included.
  const KeyCase cases[] = {
      {"carried over, following a rename by fdId", false, {},
       R"([{"fdId":"f1","name":"客户","keyId":"k_001","type":"STRING","x":1},7,{"name":"无fdId","keyId":"k_9"}])", widgets,
       {}, R"([{"fdId":"f1","keyId":"k_001","name":"客户编号","type":"STRING","x":1},{"keyId":"k_9","name":"无fdId"}])"},
      {"a removed key field is refused", false, {}, R"([{"fdId":"f9","name":"旧键"}])", widgets, {"旧键", "其他"},
       "主键字段 \"旧键\" 将被删除；请同时用 setPrimaryKeys([...]) 声明新的主键（删除清单: 旧键, 其他）"},
      {"no online list", false, {}, "null", widgets, {}, "[]"},
      {"cleared", true, {}, R"([{"fdId":"f9","name":"旧键"}])", widgets, {"旧键"}, "[]"},
      {"declared by the new names, an added field and a sub-table", true, {"客户编号", "新列", "明细"}, "[]", widgets, {},
       R"([{"fdId":"f1","keyId":"k_001","name":"客户编号","type":"STRING"},{"keyId":"k_004","name":"新列","type":"NUMBER"},)"
       R"({"fdId":"f3","keyId":"k_003","name":"明细","type":"TABLE"}])"},
      {"declared twice", true, {"客户编号", "客户编号"}, "[]", widgets, {}, "主键字段重复: 客户编号"},
      {"an old name", true, {"客户"}, "[]", widgets, {}, "主键字段不存在: 客户"},
      {"names are not trimmed", true, {" 客户编号"}, "[]", widgets, {}, "主键字段不存在:  客户编号"},
      {"a text field", true, {"备注"}, "[]", widgets, {}, "不允许 TEXT 字段作为主键: 备注"},
  };
  for (const KeyCase& c : cases) {
    FormSpec form;
    form.PrimaryKeysSet = c.set;
    form.PrimaryKeys = c.declared;
    Object settings{{"primaryKeys", ParseJSON(c.online)}};
    auto keys = mergePrimaryKeys(form, settings, ParseJSON(c.definition).AsArray(), c.removed);
    // List and error share one string, so an unexpected error appears as text in the comparison
    // and an empty result is not read.
    EXPECT_EQ(keys ? WriteCompact(Value(*keys)) : keys.error().Text(), c.want) << c.what;
  }
}

}  // namespace
}  // namespace formdsl
