/*
 * Checks how a form declared in script becomes the JSON body that is sent, and how the helpers
 * behind it number keys. Most cases run a short script through RunForm, pass the resulting
 * FormSpec to BuildPayload and pick single members out of the body with At. The remaining tests
 * call nextSeqKeyID, subTableOptionKeys and checkKeyIDsPerForm directly with hand-written input.
 * Expected values are compact JSON text or complete error texts, so a change in wording or
 * numbering shows up here.
 */
#include "formdsl/payload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fmt.h"
#include "formdsl/runtime.h"
#include "formdsl/validate.h"

namespace formdsl {
namespace {

using base::json::Value;
using base::json::WriteCompact;

// The member reached by a path of member names and list positions
// ("definition/1/settings/options").
const Value& At(const Value& v, std::string_view path) {
  // The walk moves a pointer and copies nothing, so the result refers into v and must not outlive
  // it. An empty path gives v itself.
  const Value* cur = &v;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view step = path.substr(0, slash);
    // A step into a list has to be a decimal number, since std::stoul throws on anything else.
    if (cur->IsArray()) {
      std::size_t i = std::stoul(std::string(step));
      // Static, so that a reference to it is still good after the return. An index past the end
      // lands here and reads as null instead of running off the list.
      static const Value kNull;
      cur = i < cur->AsArray().size() ? &cur->AsArray()[i] : &kNull;
    } else {
      cur = &(*cur)[step];
    }
    // The last step has no slash after it, so the path becomes empty and ends the loop. For
    // "definition/1/keyId" the rounds see "definition", "1" and "keyId".
    path = slash == std::string_view::npos ? "" : path.substr(slash + 1);
  }
  return *cur;
}

// Wraps the declarations so that a case only writes calls on f. The form name is fixed here, which
// is why the first case expects it in the body.
base::Result<FormSpec> RunForm(const std::string& declarations) {
  return ExecuteString("var f = createForm('表单');\n" + declarations + "\nregisterForm(f.build());\n", "form.js");
}

TEST(FormPayload, BuildsTheBody) {
  // One member to look at. A case lists just the members it is about, and the rest of the body
  // goes unchecked.
  struct Want {
    const char* path;
    const char* json;  // compact JSON of the member
  };
  struct Case {
    const char* what;
    const char* script;
    // In the sub-table case, o_002_001_002 reads as second widget of the form, first widget inside
    // the table, second option. A top-level chooser has just two numbers, as in o_002_001.
    std::vector<Want> want;
  } cases[] = {
      {"the record around the fields", "f.addString('a');",
       {{"parentId", "null"},
        {"fmId", R"("")"},
        {"name", R"("表单")"},
        {"fmType", R"("FORM")"},
        {"folderId", R"("0")"},
        {"description", R"("")"},
        {"settings", R"({"editable":true,"primaryKeys":[],"readable":true})"},
        {"definition/0",
         R"({"description":"","keyId":"k_001","name":"a","seqNo":1,"settings":{"defaultValue":[],"editable":true,"required":false,"visible":true},"type":"STRING"})"}}},
      {"key IDs and positions in order", "f.addString('a').addText('b').addNumber('c');",
       {{"definition/0/keyId", R"("k_001")"}, {"definition/1/keyId", R"("k_002")"}, {"definition/2/keyId", R"("k_003")"},
        {"definition/2/seqNo", "3"}}},
      {"a declared key ID is never assigned again", "f.addString('a').addText('b', {keyId: 'k_001'}).addText('c');",
       {{"definition/0/keyId", R"("k_002")"}, {"definition/1/keyId", R"("k_001")"}, {"definition/2/keyId", R"("k_003")"}}},
      {"a sub-table numbers its own key IDs and option keys",
       "var t = createSubTable('明细').addSingleSelect('x', [{label:'1',value:'1'},{label:'2',value:'2'}])"
       ".addMultiSelect('y', [{label:'1',value:'1'},{label:'2',value:'2'}]);\n"
       "f.addString('a').addTable(t, {required: true});",
       {{"definition/1/keyId", R"("k_002")"},
        {"definition/1/seqNo", "2"},
        {"definition/1/type", R"("TABLE")"},
        {"definition/1/description", R"("")"},
        {"definition/1/settings/required", "true"},
        {"definition/1/settings/editable", "true"},
        {"definition/1/settings/definition/0/keyId", R"("k_001")"},
        {"definition/1/settings/definition/1/keyId", R"("k_002")"},
        {"definition/1/settings/definition/1/seqNo", "2"},
        {"definition/1/settings/definition/0/settings/options",
         R"([{"key":"o_002_001_001","label":"1","value":"1"},{"key":"o_002_001_002","label":"2","value":"2"}])"},
        {"definition/1/settings/definition/1/settings/options",
         R"([{"key":"o_002_002_001","label":"1","value":"1"},{"key":"o_002_002_002","label":"2","value":"2"}])"}}},
      {"a top-level chooser keeps its declared option keys",
       "f.addString('a').addMultiSelect('b', [{label:'x',value:'x'}]);",
       {{"definition/1/settings/options", R"([{"key":"o_002_001","label":"x","value":"x"}])"}}},
      {"folder blanks mean the top level", "f.setFolderId(' \\u3000 ').addString('a');", {{"folderId", R"("0")"}}},
      {"a folder ID is trimmed", "f.setFolderId(' 12 ').addString('a');", {{"folderId", R"("12")"}}},
      {"declared access switches", "f.setReadable(false).addString('a');",
       {{"settings/readable", "false"}, {"settings/editable", "true"}}},
      {"names keep their blanks; primary keys match the trimmed name",
       "f.addString(' 编号 ').addNumber('数').setPrimaryKeys(['数', '编号']);",
       {{"definition/0/name", R"(" 编号 ")"},
        {"settings/primaryKeys",
         R"([{"keyId":"k_002","name":"数","type":"NUMBER"},{"keyId":"k_001","name":" 编号 ","type":"STRING"}])"}}},
      {"descriptions", "f.setDescription('说明 <b>').addString('a', {description: '字段'});",
       {{"description", R"("说明 \u003cb\u003e")"}, {"definition/0/description", R"("字段")"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A script that fails to run or build ends the whole test, because the members below can't be
    // read without a body.
    auto form = RunForm(c.script);
    ASSERT_TRUE(form) << form.error().Text();
    auto body = BuildPayload(&*form);
    ASSERT_TRUE(body) << body.error().Text();
    for (const Want& w : c.want) EXPECT_EQ(WriteCompact(At(*body, w.path)), w.json) << w.path;
  }
}

// BuildPayload rewrites option keys for sub-table widgets in the body, and this test pins that the
// FormSpec it was given is left as declared.
TEST(FormPayload, TableSettingsAndTheDeclarationKeepTheirOwn) {
  auto form = RunForm(
      "var t = createSubTable('明细').addSingleSelect('x', [{label:'1',value:'1'}]);\n"
      "f.addTable(t);");
  ASSERT_TRUE(form) << form.error().Text();
  auto body = BuildPayload(&*form);
  ASSERT_TRUE(body);
  // Collects all member names, so an extra one such as visible or defaultValue, which ordinary
  // fields have, fails the comparison. The vector also fixes the order.
  std::vector<std::string> keys;
  for (const auto& [k, v] : At(*body, "definition/0/settings").AsObject()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"definition", "editable", "required"}));
  // The declaration still has the two-number key o_001_001 after the body was built.
  EXPECT_EQ(WriteCompact(Value(form->Fields[0].SubFields[0].Settings["options"])),
            R"([{"key":"o_001_001","label":"1","value":"1"}])");
}

TEST(FormPayload, RefusesWhatValidationRefuses) {
  // A blank name and an empty field list are two separate problems. Both are reported in one
  // error, joined by "; ", so validation does not stop at the first.
  FormSpec blank;
  blank.Name = " ";
  auto body = BuildPayload(&blank);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().Text(), "name: 表单名不能为空; fields: 至少需要 1 个基础控件");
  ASSERT_NE(body.error().FindAs<ValidationErrors>(), nullptr);

  // A null form is answered with an error that tells the script author to register one.
  auto none = BuildPayload(nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "未注册表单，请调用 registerForm(form.build())");
}

// The lowest free number wins, so a gap is filled: with k_001 and k_003 taken the answer is k_002.
TEST(FormPayload, NextKeyID) {
  using Set = std::set<std::string, std::less<>>;
  EXPECT_EQ(nextSeqKeyID({}), "k_001");
  EXPECT_EQ(nextSeqKeyID(Set{"k_001", "k_003"}), "k_002");
  Set many;
  // Three digits are a minimum width, not a limit. With 1 to 999 all taken, the number simply
  // grows to k_1000.
  for (int n = 1; n <= 999; ++n) many.insert(base::Format("k_%03d", n));
  EXPECT_EQ(nextSeqKeyID(many), "k_1000");
  // IDs are matched as exact strings, so k_1 and k_01 do not occupy k_001.
  EXPECT_EQ(nextSeqKeyID(Set{"k_1", "k_01"}), "k_001");
}

TEST(FormPayload, SubTableOptionKeys) {
  // Returns the object by value, since the parsed result it comes from is gone when the lambda
  // ends.
  auto settings = [](std::string_view json) { return base::json::Parse(json)->AsObject(); };
  struct Case {
    const char* in;
    // Zero-based positions of the table and of the widget inside it; the keys count from one, so 1
    // and 2 give o_002_003. An entry that is no object is dropped but still uses up its number,
    // which is why the option after "junk" ends in 003.
    std::size_t k, l;
    const char* want;
  } cases[] = {
      {R"({"required":false})", 0, 0, R"({"required":false})"},
      {R"({"options":"x"})", 0, 0, R"({"options":"x"})"},
      {R"({"options":[{"key":"o_001_001","value":"a"},"junk",{"value":"c"}]})", 1, 2,
       R"({"options":[{"key":"o_002_003_001","value":"a"},{"key":"o_002_003_003","value":"c"}]})"},
      {R"({"options":[]})", 9, 9, R"({"options":[]})"},
      {R"({"options":[{}]})", 999, 0, R"({"options":[{"key":"o_1000_001_001"}]})"},
  };
  for (const Case& c : cases) {
    base::json::Object in = settings(c.in);
    EXPECT_EQ(WriteCompact(Value(subTableOptionKeys(in, c.k, c.l))), c.want) << c.in;
    // Parsing the text again gives an untouched copy to hold the input against.
    EXPECT_EQ(WriteCompact(Value(in)), WriteCompact(Value(settings(c.in)))) << "the input is kept";
  }
}

// Key IDs must be unique within one list, and each sub-table is a list of its own, so k_001 may
// appear both outside and inside a table. Two widgets without a keyId count as a repeat, shown as
// <nil>. Entries that are no object, and a definition that is no list, are passed over.
TEST(FormPayload, KeyIDsPerForm) {
  struct Case {
    const char* definition;
    const char* err;  // null: no repeat
  } cases[] = {
      {R"([{"keyId":"k_001"},{"keyId":"k_002"},"junk"])", nullptr},
      {R"([{"keyId":"k_001"},{"keyId":"k_002"},{"keyId":"k_001"},{"keyId":"k_002"}])", "fields: 字段 keyId 重复: k_001"},
      {R"([{"name":"a"},{"name":"b"}])", "fields: 字段 keyId 重复: <nil>"},
      {R"([{"keyId":"k_001","name":"明细","settings":{"definition":[{"keyId":"k_001"},{"keyId":"k_002"}]}},
          {"keyId":"k_002","name":"子","settings":{"definition":[{"keyId":"k_009"},{"keyId":"k_009"}]}}])",
       "fields(子).subFields: 字段 keyId 重复: k_009"},
      {R"([{"keyId":"k_001","name":"a","settings":{"definition":{}}}])", nullptr},
  };
  for (const Case& c : cases) {
    auto definition = base::json::Parse(c.definition);
    ASSERT_TRUE(definition) << c.definition;
    auto r = checkKeyIDsPerForm(definition->AsArray());
    if (!c.err) {
      EXPECT_TRUE(r) << r.error().Text();
      continue;
    }
    ASSERT_FALSE(r) << c.definition;
    EXPECT_EQ(r.error().Text(), c.err);
    // Only the first repeat is reported, even in the case where both k_001 and k_002 occur twice.
    EXPECT_EQ(r.error().FindAs<ValidationErrors>()->Items().size(), 1u);
  }
}

}  // namespace
}  // namespace formdsl
