/*
 * Builds form specifications directly, without running a script, and checks the exact problems
 * that validation reports for them. Small helper functions make fields in the shape the script
 * methods give them, and each case changes one or a few details. Check turns the outcome into one
 * text, with problems joined by "; " in the order they were found, and an empty text means the
 * form passed. The whole text is compared, so the tests also fix the order of the rules and which
 * problems end a check early.
 */
#include "formdsl/validate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace formdsl {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

// Makes a value that is held as an integer; fractional numbers are passed as plain doubles in the
// cases.
Value Int(std::int64_t v) { return Value::Integer(v); }

// A field as the field methods make it: the common settings, then `extra`.
FieldSpec Field(std::string name, std::string_view type, Object extra = {}) {
  // Settings in `extra` replace common ones of the same name, so a case can give its own
  // defaultValue in place of the empty list.
  FieldSpec f;
  f.Name = std::move(name);
  f.Type = type;
  f.Settings = {{"required", false}, {"editable", true}, {"visible", true}, {"defaultValue", Array{}}};
  for (auto& [k, v] : extra) f.Settings[k] = v;
  return f;
}

// Label and value are the same text. The key is padded by a fixed "00", so it keeps three digits
// for up to nine options.
Array Options(std::vector<std::string> values) {
  Array out;
  for (std::size_t i = 0; i < values.size(); ++i)
    out.push_back(Object{{"label", values[i]}, {"value", values[i]}, {"key", "o_001_00" + std::to_string(i + 1)}});
  return out;
}

FieldSpec Single(std::string name, std::vector<std::string> values, Object extra = {}) {
  Object s = {{"styleType", "SELECT"}, {"fromForm", true}, {"showDefaultOptions", true}, {"options", Options(values)}};
  // A case's own settings are laid over the chooser's here and then over the common ones in Field,
  // so they win in both places. Passing styleType as "BAD" therefore replaces SELECT.
  for (auto& [k, v] : extra) s[k] = v;
  return Field(std::move(name), kTypeSingleChoice, std::move(s));
}

// A kept field has a name and the flag, but no type or settings, just as keepField leaves it in a
// script.
FieldSpec Keep(std::string name) {
  FieldSpec f;
  f.Name = std::move(name);
  f.Keep = true;
  return f;
}

// Has neither visible nor defaultValue, matching what addTable produces.
FieldSpec Table(std::string name, std::vector<FieldSpec> sub) {
  FieldSpec f;
  f.Name = std::move(name);
  f.Type = kTypeTable;
  f.Settings = {{"required", false}, {"editable", true}};
  f.SubFields = std::move(sub);
  return f;
}

// The result has a valid name and folder, so a problem found in a case comes from the fields or
// keys it passes in.
FormSpec Form(std::vector<FieldSpec> fields, std::vector<std::string> keys = {}) {
  FormSpec s;
  s.Name = "表单";
  s.FolderID = "0";
  s.Fields = std::move(fields);
  s.PrimaryKeys = std::move(keys);
  return s;
}

// The joined text of the problems, "" when the form passes.
std::string Check(const FormSpec& form) {
  // An empty text stands for success so that passing and failing cases fit in one table.
  auto r = Validate(&form);
  return r ? "" : r.error().Text();
}

// The unit may be several bytes long: fifty times 表 is 150 bytes, which shows that the name limit
// counts characters and not bytes.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Rules on the form as a whole and on single top-level fields, apart from those that depend on the
// field's type.
TEST(FormValidate, FormAndFieldRules) {
  FormSpec blank = Form({});
  // The name is not empty as bytes, but trimming has to remove the ideographic space too for it to
  // count as blank.
  blank.Name = " \xE3\x80\x80";  // blanks and an ideographic space
  FormSpec long50 = Form({Field("a", kTypeString)});
  // The outer blanks bring the raw length to 53 characters; it passes because they are trimmed
  // before counting.
  long50.Name = "  " + Repeat("表", 50) + " ";
  FormSpec long51 = long50;
  long51.Name = Repeat("表", 51);
  FormSpec removes = Form({Field("a", kTypeString)});
  removes.Removes = {"x"};
  FieldSpec withFdID = Field("a", kTypeString);
  withFdID.FdID = "fd1";
  FieldSpec reservedAllowed = Field("row_id", kTypeString);
  // This lifts the ban on reserved names for the one field and nothing else: the field is still
  // reported when its name repeats.
  reservedAllowed.AllowReservedName = true;
  FieldSpec k1 = Field("a", kTypeString), k2 = Field("b", kTypeText), k3 = Field("c", kTypeText);
  k1.KeyID = "k_001";
  k2.KeyID = "k_001";
  // The trailing blank makes this a different key, so of the three fields just the second is
  // reported.
  k3.KeyID = "k_001 ";  // compared untrimmed
  FieldSpec other = Field("x", "RICH_TEXT");

  struct Case {
    const char* what;
    FormSpec form;
    std::string want;
  };
  // In the reserved names case, " row_id" is refused for being reserved but still occupies its
  // trimmed name, which makes the permitted third field a duplicate. "ROW_ID" passes both tests,
  // as case matters. A kept field does not occupy its name.
  const Case cases[] = {
      {"blank name and no fields", blank, "name: 表单名不能为空; fields: 至少需要 1 个基础控件"},
      {"50 characters after trimming", long50, ""},
      {"51 characters", long51, "name: 表单名不能超过 50 个字符"},
      {"a lone sub-table is enough", Form({Table("t", {Field("a", kTypeString)})}), ""},
      {"removes", removes, "removes: removeField 仅在 form update 时可用"},
      {"keepField, which is no duplicate of a later field", Form({Keep("a"), Field("a", kTypeString)}),
       "fields[0]: keepField 仅在 form update 时可用"},
      {"fdId", Form({withFdID}), "fields[0].fdId: fdId 选项仅在 form update 时可用（fdId 由后端创建时生成）"},
      {"repeated keyId", Form({k1, k2, k3}), "fields[1].keyId: keyId 重复: k_001"},
      {"empty name", Form({Field(" ", kTypeString)}), "fields[0].name: 字段名不能为空"},
      {"reserved names", Form({Field(" row_id", kTypeString), Field("修改时间", kTypeText), reservedAllowed,
                               Field("ROW_ID", kTypeString)}),
       "fields[0].name: 字段名与系统保留名重名（确需保真沿用源列名时加 allowReservedName: true 显式放行）; "
       "fields[1].name: 字段名与系统保留名重名（确需保真沿用源列名时加 allowReservedName: true 显式放行）; "
       "fields[2].name: 字段名重复: row_id"},
      {"names compared trimmed", Form({Field("金额", kTypeNumber), Field(" 金额\xC2\xA0", kTypeString)}),
       "fields[1].name: 字段名重复: 金额"},
      {"unsupported type", Form({other}), "fields[0].type: 仅支持基础控件与 TABLE 子表，不支持: RICH_TEXT"},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.form), c.want) << c.what;

  // A null pointer is answered with the same message as a script that registered nothing.
  auto none = Validate(nullptr);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Text(), "未注册表单，请调用 registerForm(form.build())");
}

// Shows which rules start afresh inside a sub-table and how the path of a nested problem is
// written, as in fields[0].subFields[1].keyId.
TEST(FormValidate, SubTables) {
  FieldSpec a = Field("a", kTypeString), b = Field("b", kTypeString);
  // Both fields share a key so that they clash when placed in one sub-table.
  a.KeyID = b.KeyID = "k_001";
  FieldSpec top = Field("a", kTypeString);
  // Name and key both equal those of the field inside the sub-table, which is allowed because
  // uniqueness is judged per level.
  top.KeyID = "k_001";
  FieldSpec fd = Field("c", kTypeString);
  fd.FdID = "x";
  struct Case {
    const char* what;
    FormSpec form;
    std::string want;
  };
  // In the third case each later field breaks one rule: b repeats the key, the next repeats the
  // name a, and the last carries an fdId. All three are reported, so one bad field does not stop
  // the others from being checked.
  const Case cases[] = {
      {"empty sub-table", Form({Table("t", {})}), "fields[0].subFields: TABLE 子表至少需要 1 个基础控件"},
      {"names and keys may repeat the top level's", Form({top, Table("t", {a})}), ""},
      {"keys and names are unique within a sub-table", Form({Table("t", {a, b, Field("a", kTypeText), fd})}),
       "fields[0].subFields[1].keyId: keyId 重复: k_001; fields[0].subFields[2].name: 字段名重复: a; "
       "fields[0].subFields[3].fdId: fdId 选项仅在 form update 时可用（fdId 由后端创建时生成）"},
      {"no keepField, sub-table or other type inside",
       Form({Table("t", {Keep("k"), Table("u", {Field("x", kTypeString)}), Field("r", "RICH_TEXT")})}),
       "fields[0].subFields[0]: keepField 不能用于子表; fields[0].subFields[1].type: 子表仅支持基础控件，不支持: TABLE; "
       "fields[0].subFields[2].type: 子表仅支持基础控件，不支持: RICH_TEXT"},
      {"per-type rules inside", Form({Field("x", kTypeString), Table("t", {Field("n", kTypeImage, {{"maxCount", Int(0)}, {"maxSizePerImage", Int(5)}})})}),
       "fields[1].subFields[0].settings.maxCount: maxCount 必须大于等于 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.form), c.want) << c.what;
}

// Key names are matched against the trimmed names of top-level fields, while the key itself is
// taken as written.
TEST(FormValidate, PrimaryKeys) {
  struct Case {
    const char* what;
    FormSpec form;
    std::string want;
  };
  // A key listed three times gives two problems, one for each repeat. The field "a " is found by
  // the key "a" but not by the key "a ", because trimming applies to one side. When two fields
  // share a name, the later one is looked up: a text field followed by a string field gives no
  // complaint about the type.
  const Case cases[] = {
      {"accepted types", Form({Field("a", kTypeString), Field("b", kTypeNumber), Field("c", kTypeDateTime,
                                                                                     {{"dateFormat", "YYYY-MM-DD"}})},
                              {"a", "b", "c"}),
       ""},
      {"listed twice", Form({Field("a", kTypeString)}, {"a", "a", "a"}),
       "primaryKeys: 主键字段重复: a; primaryKeys: 主键字段重复: a"},
      {"unknown, a sub-table field, or untrimmed", Form({Field("a ", kTypeString), Table("t", {Field("s", kTypeString)})}, {"s", "a ", "a"}),
       "primaryKeys: 主键字段不存在: s; primaryKeys: 主键字段不存在: a "},
      {"types that cannot be keys", Form({Field("t", kTypeText), Field("i", kTypeImage, {{"maxCount", Int(1)}, {"maxSizePerImage", Int(5)}}),
                                          Table("s", {Field("x", kTypeString)})},
                                         {"t", "i", "s"}),
       "primaryKeys: 不允许 TEXT 字段作为主键: t; primaryKeys: 不允许 IMAGE_SHEET 字段作为主键: i; "
       "primaryKeys: 不允许 TABLE 字段作为主键: s"},
      {"a keepField entry is no key", Form({Keep("k"), Field("a", kTypeString)}, {"k"}),
       "fields[0]: keepField 仅在 form update 时可用; primaryKeys: 主键字段不存在: k"},
      {"the later of two same names decides", Form({Field("a", kTypeText), Field(" a", kTypeString)}, {"a"}),
       "fields[1].name: 字段名重复: a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.form), c.want) << c.what;

  // Whoever reads the keys later finds the field validation found.
  FormSpec padded = Form({Field(" 编号 ", kTypeString)}, {"编号"});
  // Validation and the lookup function must agree on matching; otherwise a key could pass here and
  // then not be found.
  EXPECT_EQ(Check(padded), "");
  ASSERT_NE(FindPrimaryKeyField(padded, "编号"), nullptr);
  EXPECT_EQ(FindPrimaryKeyField(padded, "编号")->Name, " 编号 ");
  // The key is not trimmed, so even the field's exact raw name finds nothing when it has blanks
  // around it.
  EXPECT_EQ(FindPrimaryKeyField(padded, " 编号 "), nullptr);
}

TEST(FormValidate, Choosers) {
  // The style and the default are wrong as well, yet the missing options are the sole problem
  // reported, because the check ends there.
  FieldSpec empty = Single("s", {}, {{"styleType", "BAD"}, {"defaultValue", "x"}});
  FieldSpec allowed = Single("s", {});
  // Permits the empty list, so no problem is expected although there is nothing to choose from.
  allowed.AllowEmptyOptions = true;
  FieldSpec odd = Single("s", {});
  // " a " is trimmed to "a", so the second option repeats it. The blank third one is empty, the
  // fifth is no object, and the number 3 counts as the text "3". An option without a value counts
  // as "<nil>", which is not empty and so is not reported.
  odd.Settings["options"] = Array{Object{{"value", " a "}}, Object{{"value", "a"}}, Object{{"value", " "}},
                                  Object{}, "text", Object{{"value", Int(3)}}};
  // Defaults are converted to text but not trimmed: " a " is unknown, while "a", 3 and "<nil>" are
  // each found among the options. Four defaults also break the limit of one for a single choice.
  odd.Settings["defaultValue"] = Array{" a ", "a", Int(3), "<nil>"};
  // Two defaults are fine for a multiple choice, so the style is all that is left to report: RADIO
  // belongs to the single choice.
  FieldSpec multi = Field("m", kTypeMultiChoice, {{"styleType", "RADIO"}, {"options", Options({"a", "b"})},
                                                  {"defaultValue", Array{"a", "b"}}});
  struct Case {
    const char* what;
    FieldSpec field;
    std::string want;
  };
  // Styles are compared exactly, so lower-case "radio" is refused; the script methods have already
  // put the style in upper case.
  const Case cases[] = {
      {"two defaults for a single choice", Single("s", {"a", "b"}, {{"defaultValue", Array{"a", "b"}}}),
       "f.settings.defaultValue: 单选默认值只能有一个"},
      {"default not an option", Single("s", {"a", "b"}, {{"defaultValue", Array{"c"}}}),
       "f.settings.defaultValue: 默认值不在选项中: c"},
      {"no options ends the check", empty,
       "f.settings.options: 选项不能为空（确需空选项时加 allowEmptyOptions: true 显式放行）"},
      {"options not a list", Single("s", {"a"}, {{"options", "a"}}),
       "f.settings.options: 选项不能为空（确需空选项时加 allowEmptyOptions: true 显式放行）"},
      {"empty options allowed", allowed, ""},
      {"style of a single choice", Single("s", {"a"}, {{"styleType", "radio"}}),
       "f.settings.styleType: 单选样式仅支持 RADIO 或 SELECT"},
      {"RADIO", Single("s", {"a"}, {{"styleType", "RADIO"}}), ""},
      {"style of a multiple choice", multi, "f.settings.styleType: 多选样式仅支持 CHECKBOX 或 SELECT"},
      {"default not a list", Single("s", {"a"}, {{"defaultValue", "a"}}),
       "f.settings.defaultValue: defaultValue 必须是数组"},
      {"option values: trimmed, repeated, empty, absent, not objects", odd,
       "f.settings.options[1].value: 选项值重复: a; f.settings.options[2].value: 选项值不能为空; "
       "f.settings.options[4]: 选项必须是对象; f.settings.defaultValue: 单选默认值只能有一个; "
       "f.settings.defaultValue: 默认值不在选项中:  a "},
  };
  for (const Case& c : cases) {
    const bool multiple = c.field.Type == kTypeMultiChoice;
    // Calls the chooser rules directly with a short path, which the wanted texts then begin with.
    auto problems = validateChooser("f", multiple, c.field);
    EXPECT_EQ(ValidationErrors(problems).Error(), c.want) << c.what;
    // The general field check must hand a chooser to these rules and add nothing of its own, so
    // both lists have to be equal.
    EXPECT_EQ(problems, validateField("f", c.field)) << c.what;
  }
}

// Covers format, digits, range and default values of number fields, including how one broken
// setting affects the checks on another.
TEST(FormValidate, Numbers) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    Object settings;
    std::string want;
  };
  // A default is compared with the range only when the range has exactly two entries: with one or
  // three, the 9 goes unreported. A bad bound counts as 0, so the range "x" to 3 refuses -1 and
  // accepts 2. Both bounds are included. Digits given as a text or as infinity pass, because the
  // whole-number rule looks just at values that count as numbers. A fractional INT default gets
  // one problem and no range test.
  const Case cases[] = {
      {"nothing set", {}, ""},
      {"format", {{"format", "FLOAT"}}, "n.settings.format: 数字 format 仅支持 INT 或 DOUBLE"},
      {"digits without DOUBLE", {{"digits", Int(2)}}, "n.settings.digits: digits 只允许 DOUBLE 使用"},
      {"digits null without DOUBLE", {{"digits", nullptr}}, "n.settings.digits: digits 只允许 DOUBLE 使用"},
      {"digits with DOUBLE", {{"format", "DOUBLE"}, {"digits", Int(2)}}, ""},
      {"fractional digits", {{"format", "DOUBLE"}, {"digits", 1.5}}, "n.settings.digits: digits 必须是非负整数"},
      {"negative digits with INT", {{"format", "INT"}, {"digits", Int(-1)}},
       "n.settings.digits: digits 只允许 DOUBLE 使用; n.settings.digits: digits 必须是非负整数"},
      {"digits as text", {{"format", "DOUBLE"}, {"digits", "2"}}, ""},
      {"digits infinite", {{"format", "DOUBLE"}, {"digits", inf}}, ""},
      {"range reversed", {{"range", Array{Int(10), Int(1)}}}, "n.settings.range: range 下界不能大于上界"},
      {"INT range fractional", {{"format", "INT"}, {"range", Array{Int(0), 2.5}}},
       "n.settings.range: INT range 必须是整数"},
      {"range of three", {{"range", Array{Int(1), Int(2), Int(3)}}, {"defaultValue", Array{Int(9)}}},
       "n.settings.range: range 最多两个值"},
      {"range of one", {{"range", Array{Int(5)}}, {"defaultValue", Array{Int(9)}}}, ""},
      {"range with a text", {{"range", Array{"0", Int(3)}}}, "n.settings.range: range 必须是数字"},
      {"range with NaN", {{"range", Array{nan, Int(3)}}}, "n.settings.range: range 必须是数字"},
      {"range up to infinity", {{"range", Array{Int(0), inf}}}, "n.settings.range: range 必须是数字"},
      {"default outside the range", {{"range", Array{Int(0), Int(3)}}, {"defaultValue", Array{Int(5)}}},
       "n.settings.defaultValue: 数字默认值必须落在 range 内"},
      {"default on a bound", {{"range", Array{Int(0), Int(3)}}, {"defaultValue", Array{Int(3), 0.0}}}, ""},
      {"default against a broken range, whose bad bound counts as 0",
       {{"range", Array{"x", Int(3)}}, {"defaultValue", Array{Int(-1), Int(2)}}},
       "n.settings.range: range 必须是数字; n.settings.defaultValue: 数字默认值必须落在 range 内"},
      {"defaults that are no numbers", {{"defaultValue", Array{"1", nullptr, true, nan, -inf}}},
       "n.settings.defaultValue: 数字默认值必须是数字; n.settings.defaultValue: 数字默认值必须是数字; "
       "n.settings.defaultValue: 数字默认值必须是数字; n.settings.defaultValue: 数字默认值必须是数字; "
       "n.settings.defaultValue: 数字默认值必须是数字"},
      {"INT default fractional, with no range test then",
       {{"format", "INT"}, {"range", Array{Int(0), Int(1)}}, {"defaultValue", Array{2.5}}},
       "n.settings.defaultValue: INT 默认值必须是整数"},
  };
  // An empty list of problems has an empty text, so passing cases need no separate branch.
  for (const Case& c : cases) EXPECT_EQ(ValidationErrors(validateNumber("n", c.settings)).Error(), c.want) << c.what;
}

TEST(FormValidate, DatesAndImages) {
  struct Case {
    const char* what;
    FieldSpec field;
    std::string want;
  };
  // Both date kinds share a type, so the dateFormat setting decides which pattern the defaults
  // have to follow.
  auto date = [](Array defaults) {
    return Field("d", kTypeDateTime, {{"dateFormat", "YYYY-MM-DD"}, {"defaultValue", std::move(defaults)}});
  };
  auto dateTime = [](Array defaults) {
    return Field("d", kTypeDateTime, {{"dateFormat", "YYYY-MM-DD HH:mm:ss"}, {"defaultValue", std::move(defaults)}});
  };
  // Takes any value for either limit, so that texts, infinity and fractions can be tried.
  auto image = [](Value count, Value size) {
    return Field("i", kTypeImage, {{"maxCount", std::move(count)}, {"maxSizePerImage", std::move(size)}});
  };
  FieldSpec noFormat = date({"2024-2-3"});
  // With no format there is nothing to test the default against. "2024-2-3" would be refused under
  // either pattern, so its absence from the result shows that the check ended early.
  noFormat.Settings.erase("dateFormat");
  // Lacks both limits, which must be reported like limits that are too small.
  FieldSpec noImageSettings = Field("i", kTypeImage);
  // Dates must exist in the calendar and have their full width. 2000 is a leap year because 400
  // divides it, while 1900 is not, so 29 February passes for the one and fails for the other.
  // Full-width digits, an hour of 24 and a T between date and time are refused. For images a count
  // of 1.5 is at least 1 and a size of 0.5 is above 0, so fractions pass.
  const Case cases[] = {
      {"leap day", date({"2024-02-29", "2000-02-29", "0000-02-29"}), ""},
      {"bad dates", date({"2024-2-3", "2024-02-30", "2023-02-29", "1900-02-29", "2024-13-01", "2024-00-10",
                          "２０２４-01-01", Int(20240101), nullptr}),
       "p.settings.defaultValue: 日期默认值格式错误: 2024-2-3; p.settings.defaultValue: 日期默认值格式错误: 2024-02-30; "
       "p.settings.defaultValue: 日期默认值格式错误: 2023-02-29; p.settings.defaultValue: 日期默认值格式错误: 1900-02-29; "
       "p.settings.defaultValue: 日期默认值格式错误: 2024-13-01; p.settings.defaultValue: 日期默认值格式错误: 2024-00-10; "
       "p.settings.defaultValue: 日期默认值格式错误: ２０２４-01-01; p.settings.defaultValue: 日期默认值格式错误: 20240101; "
       "p.settings.defaultValue: 日期默认值格式错误: <nil>"},
      {"date and time", dateTime({"2024-12-31 23:59:59", "2024-12-31 24:00:00", "2024-12-31 23:59", "2024-12-31T23:59:59"}),
       "p.settings.defaultValue: 日期默认值格式错误: 2024-12-31 24:00:00; p.settings.defaultValue: 日期默认值格式错误: "
       "2024-12-31 23:59; p.settings.defaultValue: 日期默认值格式错误: 2024-12-31T23:59:59"},
      {"unsupported format ends the check", noFormat, "p.settings.dateFormat: 日期格式不支持: "},
      {"image defaults", image(Int(1), Int(5)), ""},
      {"fractional count", image(1.5, 0.5), ""},
      {"limits", image(Int(0), Int(0)),
       "p.settings.maxCount: maxCount 必须大于等于 1; p.settings.maxSizePerImage: maxSizePerImage 必须大于 0"},
      {"texts, null and infinity are no numbers", image("3", std::numeric_limits<double>::infinity()),
       "p.settings.maxCount: maxCount 必须大于等于 1; p.settings.maxSizePerImage: maxSizePerImage 必须大于 0"},
      {"absent settings", noImageSettings,
       "p.settings.maxCount: maxCount 必须大于等于 1; p.settings.maxSizePerImage: maxSizePerImage 必须大于 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidationErrors(validateField("p", c.field)).Error(), c.want) << c.what;
}

// Looks at the error as structured data rather than text, then at the small building blocks behind
// it.
TEST(FormValidate, ErrorValue) {
  // One problem each in the form, its fields and its keys, to fix the order in which the three
  // areas are reported.
  FormSpec form = Form({Field("a", kTypeString), Field("a", kTypeString)}, {"x"});
  form.Name = "";
  auto r = Validate(&form);
  ASSERT_FALSE(r.has_value());
  // The result carries a general error; callers get the list of problems back by asking for this
  // type, and a null answer would mean it holds something else.
  const auto* list = r.error().FindAs<ValidationErrors>();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->HasErrors());
  EXPECT_EQ(list->Items(), (std::vector<ValidationError>{{"name", "表单名不能为空"},
                                                         {"fields[1].name", "字段名重复: a"},
                                                         {"primaryKeys", "主键字段不存在: x"}}));
  EXPECT_EQ(list->Items()[0].Error(), "name: 表单名不能为空");
  // Without a path the message stands alone, with no leading colon.
  EXPECT_EQ((ValidationError{"", "whole"}).Error(), "whole");
  // No problems means success, so the conversion gives a result with a value and not an error with
  // an empty list.
  EXPECT_TRUE(ToError({}).has_value());
  EXPECT_FALSE(ValidationErrors().HasErrors());

  // Numbers for validation: integers and finite doubles only.
  EXPECT_EQ(numberAsFloat(Int(3)), 3.0);
  EXPECT_EQ(numberAsFloat(Value(2.5)), 2.5);
  EXPECT_FALSE(numberAsFloat(Value(std::nan(""))).has_value());
  // Texts are not parsed, even when they look like numbers. This is why a range bound of "0" is
  // refused in the number cases above, and why booleans and null are no numbers either.
  EXPECT_FALSE(numberAsFloat(Value("3")).has_value());
  EXPECT_FALSE(numberAsFloat(Value(true)).has_value());
  EXPECT_FALSE(numberAsFloat(Value()).has_value());
}

}  // namespace
}  // namespace formdsl
