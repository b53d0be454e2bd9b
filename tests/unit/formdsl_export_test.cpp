/*
 * Checks the generator that turns an online form into an editable script, and runs some of its
 * output through the runtime to show that it still declares the same form. The tests go from one
 * widget's method call, through the object literal such calls end in, to whole scripts with header
 * comments and registration. Scripts and calls are compared as exact text, so option order and
 * spacing matter. Widgets the methods cannot express become keepField placeholders with a //
 * comment, so text that would end such a comment gets cases of its own.
 */
#include "formdsl/export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../support/parse_json.h"
#include "formdsl/runtime.h"

namespace formdsl {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;
using testsupport::ParseJSON;

// Options at their default are left out: editable and visible appear when false, required when
// true, and the string "true" is ignored. A default list of one value shrinks to that value, ["a"]
// to "a", while ["x","y"] stays a list and [null] is dropped; a chooser keeps its list even for
// one value.
TEST(FormExport, FieldCalls) {
  struct Case {
    const char* widget;
    const char* call;
  };
  // Chooser options lose their keys. A label that is empty or equals the value gives a bare
  // string, other labels need the { label, value } form, the entry 7 is skipped, and the value 1
  // turns into "1". DATE_TIME picks its method by dateFormat; the month format and a missing one
  // fall to keepField. An empty option list and a reserved name, matched after trimming, add an
  // allow flag.
  const Case cases[] = {
      {R"({"name":"客户","type":"STRING","fdId":"f1","settings":{"required":true,"editable":true,"visible":true,"defaultValue":["a"]}})",
       R"(.addString("客户", { defaultValue: "a", fdId: "f1", required: true }))"},
      {R"({"name":"备注","type":"TEXT","fdId":"f2","description":"  说明","settings":{"editable":false,"visible":false,"defaultValue":[null]}})",
       R"(.addText("备注", { description: "  说明", editable: false, fdId: "f2", visible: false }))"},
      {R"({"name":"空描述","type":"TEXT","fdId":"f2","description":"   ","settings":{"required":"true","defaultValue":["x","y"]}})",
       R"(.addText("空描述", { defaultValue: ["x","y"], fdId: "f2" }))"},
      {R"({"name":"金额","type":"NUMBER","fdId":"f3","settings":{"format":"DOUBLE","digits":null,"range":[0,10.5],"defaultValue":[1]}})",
       R"(.addNumber("金额", { defaultValue: 1, digits: null, fdId: "f3", format: "DOUBLE", range: [0,10.5] }))"},
      {R"({"name":"数量","type":"NUMBER","fdId":"f3","settings":{"range":[]}})", R"(.addNumber("数量", { fdId: "f3" }))"},
      {R"({"name":"日期","type":"DATE_TIME","fdId":"f4","settings":{"dateFormat":"YYYY-MM-DD","defaultValue":["2024-01-02"]}})",
       R"(.addDate("日期", { defaultValue: "2024-01-02", fdId: "f4" }))"},
      {R"({"name":"时间","type":"DATE_TIME","fdId":"f5","settings":{"dateFormat":"YYYY-MM-DD HH:mm:ss"}})",
       R"(.addDateTime("时间", { fdId: "f5" }))"},
      {R"({"name":"月份","type":"DATE_TIME","fdId":"f6","settings":{"dateFormat":"YYYY-MM\n"}})",
       R"(.keepField("月份") // DATE_TIME 格式 "YYYY-MM\n" CLI 暂不支持编辑)"},
      {R"({"name":"无格式","type":"DATE_TIME","fdId":"f6"})", R"(.keepField("无格式") // DATE_TIME 格式 "" CLI 暂不支持编辑)"},
      {R"({"name":"照片","type":"IMAGE_SHEET","fdId":"f7","settings":{"maxCount":3,"maxSizePerImage":null}})",
       R"(.addImage("照片", { fdId: "f7", maxCount: 3, maxSizePerImage: null }))"},
      {R"({"name":"图","type":"IMAGE_SHEET","fdId":"f7","settings":"odd"})", R"(.addImage("图", { fdId: "f7" }))"},
      {R"({"name":"状态","type":"VALUE_CHOOSER","fdId":"f8","settings":{"styleType":"RADIO","defaultValue":["a"],"options":[
          {"key":"o_1","value":"a","label":"a"},{"key":"o_2","value":"b","label":"B"},{"value":"c","label":""},7,{"value":1}]}})",
       R"(.addSingleSelect("状态", ["a", { label: "B", value: "b" }, "c", "1"], { defaultValue: ["a"], fdId: "f8", style: "RADIO" }))"},
      {R"({"name":"标签","type":"MULTI_VALUE_CHOOSER","fdId":"f9","settings":{"options":[]}})",
       R"(.addMultiSelect("标签", [], { allowEmptyOptions: true, fdId: "f9" }))"},
      {R"({"name":" row_id ","type":"STRING","fdId":"f10"})", R"(.addString(" row_id ", { allowReservedName: true, fdId: "f10" }))"},
      {R"({"name":"<b>&","type":"STRING"})", R"(.addString("\u003cb\u003e\u0026", {}))"},
      {R"({"name":"明细","type":"TABLE","fdId":"f11","settings":{"definition":[]}})",
       R"(.keepField("明细") // TABLE，CLI 暂不支持编辑该控件类型)"},
      // A type that would end the comment is written escaped.
      {"{\"name\":\"签名\",\"type\":\"SIGN\\r\\nregisterForm(1)\\u2028\\u0001\"}",
       R"(.keepField("签名") // SIGN\r\nregisterForm(1)\u2028\x01，CLI 暂不支持编辑该控件类型)"},
  };
  for (const Case& c : cases) EXPECT_EQ(exportFieldCall(ParseJSON(c.widget)), c.call) << c.widget;
}

TEST(FormExport, ObjectLiteral) {
  EXPECT_EQ(jsObject({}), "{}");
  // Members go in as b, a and come out sorted, so the same settings give the same text.
  EXPECT_EQ(jsObject({{"b", Value::Integer(1000000)}, {"a", Array{true, nullptr, "x"}}}),
            R"({ a: [true,null,"x"], b: 1000000 })");
  // JSON has no NaN, so it is written as a quoted string.
  EXPECT_EQ(jsObject({{"digits", std::nan("")}}), R"({ digits: "NaN" })");
}

TEST(FormExport, WholeScript) {
  // The odd entries must be skipped: of three definition items two widgets remain, and of four
  // primary keys the names 客户 and 编号.
  const Value form = ParseJSON(R"({
    "fmId": "fm_1", "name": "日报", "description": "  每日填报",
    "settings": {"primaryKeys": [{"name": "客户"}, {"name": ""}, 3, {"name": "编号"}]},
    "definition": [
      {"name": "客户", "type": "STRING", "fdId": "f1", "settings": {"required": true}},
      "not a widget",
      {"name": "明细", "type": "TABLE", "fdId": "f2"}
    ]})");
  auto script = ExportJS(form);
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(*script,
            "// 由 vexods form export 生成：日报 (fm_1)\n"
            "// 编辑规则：\n"
            "// - 改名/改配置：直接修改字段调用，保留 { fdId: ... } 锚点（fdId 是字段身份，改名必须依赖它）\n"
            "// - 新增字段：追加不带 fdId 的 add* 调用\n"
            "// - 删除字段：换成 removeField(\"字段名\")，执行 update 时需加 --allow-remove-fields（会删除该列已填报数据）\n"
            "// - keepField(...) 是 CLI 暂不支持编辑的控件占位，原样保留即可，不要删除\n"
            "\n"
            "var form = createForm(\"日报\")\n"
            "  .setDescription(\"  每日填报\")\n"
            "  .addString(\"客户\", { fdId: \"f1\", required: true })\n"
            "  .keepField(\"明细\") // TABLE，CLI 暂不支持编辑该控件类型;\n"
            "// 当前主键: 客户, 编号（update 时自动沿用并跟随字段改名；仅当需要变更主键时才追加 "
            ".setPrimaryKeys([\"字段名\", ...]) 调用）\n"
            "\n"
            "registerForm(form.build());\n");

  // The ";" inside the placeholder's comment does not stop the script.
  auto spec = ExecuteString(*script, "form.js");
  // The statement still ends, because registerForm starts on a later line and cannot continue the
  // expression, so JavaScript inserts the semicolon itself.
  ASSERT_TRUE(spec.has_value()) << spec.error().Text();
  EXPECT_EQ(spec->Description, "  每日填报");
  ASSERT_EQ(spec->Fields.size(), 2u);
  EXPECT_TRUE(spec->Fields[1].Keep);
  // The script names the primary keys in a comment and makes no setPrimaryKeys call, which lets
  // the update carry the online ones over.
  EXPECT_FALSE(spec->PrimaryKeysSet);
}

TEST(FormExport, BlankDescriptionAndNoKeys) {
  auto script = ExportJS(ParseJSON(R"({"name":"a","description":" ","definition":[{"name":"x","type":"STRING"}]})"));
  ASSERT_TRUE(script.has_value());
  // With no fmId the parentheses stay, empty. The blank description and the missing key list drop
  // their lines altogether.
  EXPECT_NE(script->find("// 由 vexods form export 生成：a ()\n"), std::string::npos);
  EXPECT_NE(script->find("var form = createForm(\"a\")\n  .addString(\"x\", {});\n\nregisterForm"), std::string::npos);
  EXPECT_EQ(script->find("setDescription"), std::string::npos);
  EXPECT_EQ(script->find("当前主键"), std::string::npos);
}

TEST(FormExport, Refusals) {
  struct Case {
    const char* form;
    const char* error;
  };
  // A name of the wrong type, such as 7, is treated like a missing one, and a definition that is
  // an object or an empty list like none at all. The name cases have a filled definition, so the
  // name alone is at fault.
  const Case cases[] = {
      {R"({"definition":[{"name":"x"}]})", "线上表单缺少 name"},
      {R"({"name":"","definition":[{"name":"x"}]})", "线上表单缺少 name"},
      {R"({"name":7,"definition":[{"name":"x"}]})", "线上表单缺少 name"},
      {R"({"name":"a"})", "线上表单缺少 definition"},
      {R"({"name":"a","definition":[]})", "线上表单缺少 definition"},
      {R"({"name":"a","definition":{"x":1}})", "线上表单缺少 definition"},
  };
  for (const Case& c : cases) {
    auto script = ExportJS(ParseJSON(c.form));
    ASSERT_FALSE(script.has_value()) << c.form;
    EXPECT_EQ(script.error().Text(), c.error);
  }
}

// Texts from the server that land in "//" comments cannot end them: the
// script still runs, declares what the form holds and nothing else.
TEST(FormExport, CommentTextsCannotBreakOutOfTheComment) {
  // The newline ends a // comment, a second registration follows, and the closing // swallows the
  // rest of the line. U+2028 and U+2029, added below as UTF-8 bytes, also end a line in
  // JavaScript, as does the carriage return in fmId.
  const std::string breakout = "\nregisterForm(createForm('x').build());//";
  Value form(Object{
      {"fmId", "fm\r1"},
      {"name", "日报" + breakout + "\xE2\x80\xA8" + "throw 1"},
      {"settings", Object{{"primaryKeys", Array{Object{{"name", "键" + breakout + "\xE2\x80\xA9" + "throw 2"}}}}}},
      {"definition", Array{Object{{"name", "签名"}, {"type", "SIGN" + breakout + "\xC2\x85\x01\xFF"}}}},
  });
  auto script = ExportJS(form);
  ASSERT_TRUE(script.has_value());
  // Neither separator may appear raw anywhere in the script, which covers the form name inside
  // createForm's string as well.
  EXPECT_EQ(script->find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(script->find("\xE2\x80\xA9"), std::string::npos);
  EXPECT_NE(script->find("// 由 vexods form export 生成：日报\\nregisterForm(createForm('x').build());//\\u2028throw 1 (fm\\r1)\n"),
            std::string::npos);
  auto spec = ExecuteString(*script, "form.js");
  ASSERT_TRUE(spec.has_value()) << spec.error().Text();
  // Escaping affects the script text alone: read back from the string literal, the name has its
  // line breaks again.
  EXPECT_EQ(spec->Name, form["name"].AsString());
  // The throw statements would have failed the run had they become code, and the single field
  // shows that nothing more was declared.
  ASSERT_EQ(spec->Fields.size(), 1u);
  EXPECT_TRUE(spec->Fields[0].Keep);
}

}  // namespace
}  // namespace formdsl
