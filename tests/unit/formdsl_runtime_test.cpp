/*
 * Runs small JavaScript form scripts through the interpreter and checks the form specification or
 * the exact error text that comes back. Most tests are tables: a script string goes through
 * RunScript, and the resulting FormSpec goes to a check function or its error is compared with the
 * wanted text. Inside a script, createForm opens a builder, its methods add fields, and
 * registerForm hands over what build returned; without that last call the run fails. The expected
 * Chinese messages and line positions are compared literally, so rewording a message or moving a
 * call within a script changes the result.
 */
#include "formdsl/runtime.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../support/scoped_env.h"
#include "formdsl/jsc.h"
#include "formdsl/validate.h"

namespace formdsl {
namespace {

using base::json::Array;
using base::json::DefaultText;
using base::json::Object;
using base::json::Value;
using base::json::WriteCompact;

// Gives the settings as one line of JSON, so a single comparison also proves that no extra key is
// present. The expected strings list keys alphabetically, whatever order the script used.
std::string Settings(const FieldSpec& f) { return WriteCompact(Value(f.Settings)); }

// The fixed source name is what the wanted error texts end with, as in "at form.js:2:10".
base::Result<FormSpec> RunScript(const std::string& script) { return ExecuteString(script, "form.js"); }

// A script that registers the form `f` after `body` has declared it.
std::string Declare(const std::string& body) {
  // The body starts on the second line of the script, so positions inside it are one higher than
  // they look in the case. It reaches the builder through the variable f, which must not be
  // redeclared.
  return "var f = createForm('表单');\n" + body + "\nregisterForm(f.build());\n";
}

// Each case must run without an error; its check then looks at the registered form.
TEST(FormScript, DeclaresTheForm) {
  struct Case {
    const char* what;
    std::string script;
    // A failed ASSERT inside a check leaves that lambda and not the test, so the remaining cases
    // still run.
    std::function<void(const FormSpec&)> check;
  };
  // The cases are independent of each other: each script is executed in its own run and no state
  // carries over.
  const Case cases[] = {
      {"only a name", Declare(""),
       [](const FormSpec& s) {
         // With nothing but a name, the folder is "0" and the two access switches stay without a
         // value, which is different from being false. The Set flags tell an untouched setting
         // from one set to an empty value.
         EXPECT_EQ(s.Name, "表单");
         EXPECT_EQ(s.FolderID, "0");
         EXPECT_FALSE(s.Readable.has_value());
         EXPECT_FALSE(s.Editable.has_value());
         EXPECT_FALSE(s.DescriptionSet || s.FolderIDSet || s.PrimaryKeysSet);
         EXPECT_TRUE(s.Fields.empty());
       }},
      {"form setters", Declare("f.setDescription('').setFolderId(12).setReadable(0).setEditable('yes');"),
       [](const FormSpec& s) {
         // An empty description still counts as set. The folder number 12 becomes the text "12",
         // and the switches follow JavaScript truthiness: 0 gives false and 'yes' gives true.
         EXPECT_EQ(s.Description, "");
         EXPECT_TRUE(s.DescriptionSet);
         EXPECT_EQ(s.FolderID, "12");
         EXPECT_TRUE(s.FolderIDSet);
         EXPECT_EQ(s.Readable, false);
         EXPECT_EQ(s.Editable, true);
       }},
      {"names are converted to text",
       "registerForm(createForm(42).addString().addText(null).keepField(undefined).removeField(1.5).build())",
       [](const FormSpec& s) {
         // Names go through JavaScript's own text conversion, so a missing argument becomes
         // "undefined" and 1.5 becomes "1.5". The kept field holds no type and no settings, and a
         // removed name goes into Removes and not into Fields, hence three fields from four calls.
         EXPECT_EQ(s.Name, "42");
         ASSERT_EQ(s.Fields.size(), 3u);
         EXPECT_EQ(s.Fields[0].Name, "undefined");
         EXPECT_EQ(s.Fields[1].Name, "null");
         EXPECT_TRUE(s.Fields[2].Keep);
         EXPECT_EQ(s.Fields[2].Type, "");
         EXPECT_TRUE(s.Fields[2].Settings.empty());
         EXPECT_EQ(s.Removes, std::vector<std::string>{"1.5"});
       }},
      {"createForm without a name", "registerForm(createForm().build())",
       [](const FormSpec& s) { EXPECT_EQ(s.Name, "undefined"); }},
      {"registerForm without an argument", "registerForm()",
       [](const FormSpec& s) {
         // Registering nothing is accepted and gives an empty form. Its folder is "" here, since
         // the "0" default comes from createForm, which this script does not call.
         EXPECT_EQ(s.Name, "");
         EXPECT_EQ(s.FolderID, "");
       }},
      {"primary keys as texts", Declare("f.setPrimaryKeys([1, '编号', 1e6, null]);"),
       [](const FormSpec& s) {
         // Keys use a different text conversion from names: null becomes "<nil>" where a field
         // name would become "null", and 1e6 is written out as 1000000.
         EXPECT_EQ(s.PrimaryKeys, (std::vector<std::string>{"1", "编号", "1000000", "<nil>"}));
         EXPECT_TRUE(s.PrimaryKeysSet);
       }},
      {"primary keys cleared", Declare("f.setPrimaryKeys([]);"),
       [](const FormSpec& s) {
         // An empty list is a request to clear the keys, so the flag has to be set even though the
         // list looks the same as when the setter was not called.
         EXPECT_TRUE(s.PrimaryKeys.empty());
         EXPECT_TRUE(s.PrimaryKeysSet);
       }},
      {"common settings", Declare("f.addString('a', {required: true, editable: false, visible: false, "
                                  "description: 'd', fdId: 'fd1', keyId: 'k_009', allowReservedName: true});"),
       [](const FormSpec& s) {
         // Switches such as required land in Settings, while description, fdId, keyId and
         // allowReservedName become members of the field and must not show up in its settings.
         const FieldSpec& a = s.Fields.at(0);
         EXPECT_EQ(a.Type, "STRING");
         EXPECT_EQ(Settings(a), R"({"defaultValue":[],"editable":false,"required":true,"visible":false})");
         EXPECT_EQ(a.Description, "d");
         EXPECT_TRUE(a.DescriptionSet);
         EXPECT_EQ(a.FdID, "fd1");
         EXPECT_EQ(a.KeyID, "k_009");
         EXPECT_TRUE(a.AllowReservedName);
       }},
      {"options of the wrong kind are ignored",
       Declare("f.addText('a', {required: 'true', description: 5, keyId: 1, defaultValue: 'x'})"
               ".addText('b', 'text').addText('c', ['array']).addText('d', {description: null});"),
       [](const FormSpec& s) {
         // The text 'true' is no boolean, so required keeps its default of false. A single default
         // value is wrapped in a list.
         EXPECT_EQ(Settings(s.Fields[0]), R"({"defaultValue":["x"],"editable":true,"required":false,"visible":true})");
         EXPECT_EQ(s.Fields[0].Description, "");
         // The flag follows the presence of the key and not the kind of its value: 5 and null both
         // give an empty description that counts as set.
         EXPECT_TRUE(s.Fields[0].DescriptionSet);
         EXPECT_EQ(s.Fields[0].KeyID, "");
         // A text or an array in place of the options object leaves the same settings as each
         // other, and no description is marked as set.
         EXPECT_EQ(Settings(s.Fields[1]), Settings(s.Fields[2]));
         EXPECT_FALSE(s.Fields[1].DescriptionSet);
         EXPECT_TRUE(s.Fields[3].DescriptionSet);
         EXPECT_EQ(s.Fields[3].Description, "");
       }},
      {"numbers keep their form",
       Declare("f.addNumber('n', {format: 'double', digits: null, range: 3, defaultValue: [1e6, 2.5, -0, 2**64]})"
               ".addNumber('m');"),
       [](const FormSpec& s) {
         // The format is put in upper case, a lone range value becomes a list of one, and an
         // explicit null for digits is kept. Negative zero prints as 0.
         EXPECT_EQ(Settings(s.Fields[0]),
                   R"({"defaultValue":[1000000,2.5,0,18446744073709552000],"digits":null,"editable":true,)"
                   R"("format":"DOUBLE","range":[3],"required":false,"visible":true})");
         // 1e6 is whole and fits, so it is held as an integer. 2**64 is beyond the 64-bit integer
         // range and stays a double, which is why it prints rounded to 18446744073709552000.
         EXPECT_TRUE(s.Fields[0].Settings.at("defaultValue").AsArray()[0].IsInteger());
         EXPECT_FALSE(s.Fields[0].Settings.at("defaultValue").AsArray()[3].IsInteger());
         // The three counts add up to zero only if none of the keys exists, so a plain number
         // field carries no format, digits or range at all.
         EXPECT_EQ(s.Fields[1].Settings.count("format") + s.Fields[1].Settings.count("digits") +
                       s.Fields[1].Settings.count("range"),
                   0u);
       }},
      {"dates", Declare("f.addDate('d', {format: ' yyyy-mm-dd ', dateFormat: null}).addDateTime('t', {format: ''});"),
       [](const FormSpec& s) {
         // Both date methods produce the same type, and the stored dateFormat alone tells them
         // apart. A given format is compared after trimming and without regard to case, then the
         // method's own spelling is stored; null and '' count as not given.
         EXPECT_EQ(s.Fields[0].Type, "DATE_TIME");
         EXPECT_EQ(DefaultText(s.Fields[0].Settings.at("dateFormat")), "YYYY-MM-DD");
         EXPECT_EQ(DefaultText(s.Fields[1].Settings.at("dateFormat")), "YYYY-MM-DD HH:mm:ss");
         // The script's option name is not copied into the settings; it serves just for the
         // compatibility check.
         EXPECT_FALSE(s.Fields[0].Settings.contains("format"));
       }},
      {"images", Declare("f.addImage('i').addImage('j', {maxCount: 3}).addImage('k', {maxCount: null, maxSizePerImage: 'x'});"),
       [](const FormSpec& s) {
         // Without options an image field allows 1 image of size 5.
         EXPECT_EQ(Settings(s.Fields[0]),
                   R"({"defaultValue":[],"editable":true,"maxCount":1,"maxSizePerImage":5,"required":false,"visible":true})");
         EXPECT_TRUE(s.Fields[0].Settings.at("maxCount").IsInteger());
         EXPECT_EQ(DefaultText(s.Fields[1].Settings.at("maxCount")), "3");
         EXPECT_EQ(DefaultText(s.Fields[1].Settings.at("maxSizePerImage")), "5");
         // An explicit null or a text replaces the default instead of being dropped here; the
         // validation tests show such values being refused later.
         EXPECT_TRUE(s.Fields[2].Settings.at("maxCount").IsNull());
         EXPECT_EQ(DefaultText(s.Fields[2].Settings.at("maxSizePerImage")), "x");
       }},
      {"choosers", Declare("f.addString('a').keepField('b').addSingleSelect('c', ['是', '否', {label: 'L'}, "
                           "{value: 2}, {label: '', value: 'v'}, 3, true], {style: 'radio', styleType: 'select'})"
                           ".addMultiSelect('m', 'not a list', {style: 'select', defaultValue: 'x'});"),
       [](const FormSpec& s) {
         // Option keys are built from the field's position and the option's position, both from 1
         // and padded to three digits. The chooser is the third field because the kept field
         // counts too, so its second option is o_003_002. An object takes its label from the value
         // when the label is empty, a value that is no text becomes "", and plain numbers and
         // booleans become texts.
         EXPECT_EQ(WriteCompact(s.Fields[2].Settings.at("options")),
                   R"([{"key":"o_003_001","label":"是","value":"是"},{"key":"o_003_002","label":"否","value":"否"},)"
                   R"({"key":"o_003_003","label":"L","value":""},{"key":"o_003_004","label":"","value":""},)"
                   R"({"key":"o_003_005","label":"v","value":"v"},{"key":"o_003_006","label":"3","value":"3"},)"
                   R"({"key":"o_003_007","label":"true","value":"true"}])");
         // styleType wins over style when both are given: 'select' is stored although style says
         // 'radio'.
         EXPECT_EQ(DefaultText(s.Fields[2].Settings.at("styleType")), "SELECT");
         EXPECT_TRUE(s.Fields[2].Settings.at("fromForm").AsBool());
         EXPECT_TRUE(s.Fields[2].Settings.at("showDefaultOptions").AsBool());
         // Anything but a list of options gives an empty list and no error. With style as the sole
         // style option, it fills styleType.
         EXPECT_EQ(Settings(s.Fields[3]),
                   R"({"defaultValue":["x"],"editable":true,"fromForm":true,"options":[],"required":false,)"
                   R"("showDefaultOptions":true,"styleType":"SELECT","visible":true})");
       }},
      {"multiple choice style", Declare("f.addMultiSelect('m', ['a']);"),
       [](const FormSpec& s) { EXPECT_EQ(DefaultText(s.Fields[0].Settings.at("styleType")), "CHECKBOX"); }},
      {"sub-tables", Declare("var t = createSubTable('明细');\n"
                             "t.addNumber('x').addSingleSelect('y', ['a', 'b']);\n"
                             "f.addString('a').addTable(t, {required: true, keyId: 'k_050', description: 'd', "
                             "allowReservedName: true, visible: false});\n"
                             "t.addString('late');\n"
                             "f.addTable(t, 'ignored');"),
       [](const FormSpec& s) {
         // One string field and the same sub-table attached twice.
         ASSERT_EQ(s.Fields.size(), 3u);
         const FieldSpec& t = s.Fields[1];
         EXPECT_EQ(t.Name, "明细");
         EXPECT_EQ(t.Type, "TABLE");
         // A sub-table keeps fewer settings than a plain field: visible: false leaves no trace,
         // and there is no default value.
         EXPECT_EQ(Settings(t), R"({"editable":true,"required":true})");
         EXPECT_EQ(t.KeyID, "k_050");
         EXPECT_EQ(t.Description, "d");
         EXPECT_TRUE(t.AllowReservedName);
         ASSERT_EQ(t.SubFields.size(), 2u);  // the field added later is not in it
         // Option keys inside a sub-table count from that sub-table's own first field: the chooser
         // is second there, hence o_002, whatever the table's place in the form.
         EXPECT_EQ(DefaultText(t.SubFields[1].Settings.at("options")),
                   "[map[key:o_002_001 label:a value:a] map[key:o_002_002 label:b value:b]]");
         // The second attachment is made after 'late' was added, so it sees three fields.
         // Attaching copies the fields as they are at that moment.
         EXPECT_EQ(s.Fields[2].SubFields.size(), 3u);
         EXPECT_EQ(Settings(s.Fields[2]), R"({"editable":true,"required":false})");
       }},
      {"methods act on their own object, whatever `this` is",
       Declare("var add = f.addString; add('a'); var t = createSubTable('t'); t.addText.call(f, 'x');"
               "var g = createForm('g'); f.addTable.call(g, t); if (g.addText('y') !== g) throw 1;"),
       [](const FormSpec& s) {
         // Taking addString off the form, or calling addText with another `this`, still changes
         // the builder the method was created for. So 'a' and the table end up in f, and 'x' in
         // the sub-table, although `call` named f and g. The script itself throws if a method
         // returns anything but its own builder.
         ASSERT_EQ(s.Fields.size(), 2u);
         EXPECT_EQ(s.Fields[0].Name, "a");
         EXPECT_EQ(s.Fields[1].Type, "TABLE");
         ASSERT_EQ(s.Fields[1].SubFields.size(), 1u);
         EXPECT_EQ(s.Fields[1].SubFields[0].Name, "x");
       }},
      {"any builder attaches any sub-table; __subTableIdx may be inherited or set",
       Declare("createSubTable('a'); var b = createSubTable('b'); b.addString('x');\n"
               "f.addTable(Object.create({__subTableIdx: 1})).addTable({__subTableIdx: '0'});"),
       [](const FormSpec& s) {
         // Sub-tables are numbered from 0 in order of creation, so index 1 is b. The index is read
         // like an ordinary property, which lets it come from a prototype, and the text '0' is
         // converted to a number.
         ASSERT_EQ(s.Fields.size(), 2u);
         EXPECT_EQ(s.Fields[0].Name, "b");
         EXPECT_EQ(s.Fields[0].SubFields.size(), 1u);
         EXPECT_EQ(s.Fields[1].Name, "a");
       }},
      {"registration copies the form",
       "var f = createForm('a').addString('x'); registerForm(f.build()); f.addString('late').setDescription('d');",
       [](const FormSpec& s) {
         // Later changes to the builder must not reach the registered form; a shared object would
         // show two fields and a description here.
         EXPECT_EQ(s.Fields.size(), 1u);
         EXPECT_FALSE(s.DescriptionSet);
       }},
      {"a caught second registration keeps the first",
       "var f = createForm('a'); registerForm(f.build()); f.addString('late');\n"
       "try { registerForm(createForm('b').build()); throw 'no'; } catch (e) { if (!(e instanceof TypeError)) throw e; }",
       [](const FormSpec& s) {
         // The refused call leaves the earlier registration alone. The builder is also changed in
         // between, so an empty field list shows that the first copy was kept and not taken anew.
         EXPECT_EQ(s.Name, "a");
         EXPECT_TRUE(s.Fields.empty());
       }},
      {"build returns the same handle", "var f = createForm('a'); if (f.build() !== f.build()) throw 1; registerForm(f.build());",
       [](const FormSpec& s) { EXPECT_EQ(s.Name, "a"); }},
      {"options are read from own enumerable properties, not through Object.keys as the script left it",
       "Object.keys = function () { return []; }; TypeError = function () {};\n"
       "var base = {required: true};\n"
       "var o = Object.create(base); Object.defineProperty(o, 'editable', {value: false, enumerable: false});\n"
       "o.visible = false;\n"
       "registerForm(createForm('a').addString('x', o).addString('y', {required: true}).build());",
       [](const FormSpec& s) {
         // Required sits on the prototype and editable is not enumerable, so both keep their
         // defaults and just visible is taken over. The replaced Object.keys would have hidden all
         // options if it were used, as the second field shows.
         EXPECT_EQ(Settings(s.Fields[0]), R"({"defaultValue":[],"editable":true,"required":false,"visible":false})");
         EXPECT_EQ(DefaultText(s.Fields[1].Settings.at("required")), "true");
       }},
      {"unusual values as plain data",
       Declare("f.addString('a', {defaultValue: [undefined, Symbol('s'), function () {}, 12n, new Date(0), "
               "{b: [1, {c: null}]}, NaN, Infinity, 'x\\u0000y', '\\ud800']});"),
       [](const FormSpec& s) {
         // Values without a JSON counterpart become null, a BigInt becomes a text, and a Date
         // becomes an empty object because it has no enumerable properties of its own. The lone
         // surrogate has no UTF-8 form, so it turns into U+FFFD, whose three bytes are EF BF BD.
         EXPECT_EQ(WriteCompact(s.Fields[0].Settings.at("defaultValue")),
                   "[null,null,null,\"12\",{},{\"b\":[1,{\"c\":null}]},null,null,\"x\\u0000y\",\"\xEF\xBF\xBD\"]");
       }},
      {"modern ECMAScript",
       "'use strict';\n"
       "class Shop { #n = '店'; get name() { return `${this.#n}铺`; } }\n"
       "const { name } = new Shop();\n"
       "let f = createForm(name);\n"
       "const cols = [['a', 'STRING'], ['b', 'TEXT']];\n"
       "for (const [n, t] of cols) t === 'STRING' ? f.addString(n) : f.addText(n, { ...{ required: true } });\n"
       "const pick = (...xs) => xs.map(x => x ** 2);\n"
       "f.addNumber('n', { range: pick(1, 3) });\n"
       "registerForm(f?.build() ?? null);",
       [](const FormSpec& s) {
         // The name is joined from a private class field and a template literal, so it is right
         // only if both worked.
         EXPECT_EQ(s.Name, "店铺");
         ASSERT_EQ(s.Fields.size(), 3u);
         EXPECT_EQ(DefaultText(s.Fields[1].Settings.at("required")), "true");
         // The mapping squares 1 and 3, giving 1 and 9.
         EXPECT_EQ(DefaultText(s.Fields[2].Settings.at("range")), "[1 9]");
       }},
      {"a script value deep but within the limit", Declare("let v = 1; for (let i = 0; i < 9000; i++) v = [v];\n"
                                                           "f.addString('a', {defaultValue: v});"),
       [](const FormSpec& s) { EXPECT_EQ(s.Fields.size(), 1u); }},
      {"a shared, acyclic value", Declare("const o = {a: 1}; f.addString('a', {defaultValue: [o, o, [o]]});"),
       [](const FormSpec& s) {
         // The same object used three times is no cycle: a value is refused only when it contains
         // itself, so repeats are simply copied out.
         EXPECT_EQ(WriteCompact(s.Fields[0].Settings.at("defaultValue")), R"([{"a":1},{"a":1},[{"a":1}]])");
       }},
  };
  // The trace puts the case's title into a failure message, also for checks failing inside the
  // lambda. The ASSERT has to precede the check, because dereferencing a failed result is not
  // allowed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = RunScript(c.script);
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    c.check(*r);
  }
}

// The script reports its findings through the form's name, description and folder, which the
// assertions then read.
TEST(FormScript, Globals) {
  // Exactly the three globals of the form script beside the language's own.
  auto r = RunScript(
      "var extra = ['console', 'print', 'WebAssembly', 'setTimeout', 'require', 'module', '$vm', 'window']"
      "  .filter(function (n) { return n in globalThis; });\n"
      "var keys = Object.keys(createForm('x')).join(',');\n"
      "var sub = Object.keys(createSubTable('t')).join(',');\n"
      "registerForm(createForm([typeof createForm, typeof createSubTable, typeof registerForm, extra.length,"
      "  typeof JSON, typeof Intl].join(' ')).setDescription(keys).setFolderId(sub).build());");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  // The 0 is the number of listed host names found in the global object. JSON and Intl belong to
  // the language and stay available.
  EXPECT_EQ(r->Name, "function function function 0 object object");
  // The builder's keys are compared in creation order, so adding, dropping or reordering a method
  // shows up here.
  EXPECT_EQ(r->Description,
            "setDescription,setFolderId,setReadable,setEditable,setPrimaryKeys,keepField,removeField,addTable,"
            "addString,addText,addSingleSelect,addMultiSelect,addNumber,addDate,addDateTime,addImage,build");
  // A sub-table has neither build nor addTable, so it can be used only by attaching it, and tables
  // cannot be nested from a script. It does expose its index as an ordinary property.
  EXPECT_EQ(r->FolderID, "__subTableIdx,addString,addText,addSingleSelect,addMultiSelect,addNumber,addDate,"
                         "addDateTime,addImage");

  // Each run starts afresh.
  ASSERT_TRUE(RunScript("globalThis.leftover = 1; registerForm()").has_value());
  // typeof is used because it gives "undefined" for an unknown name instead of throwing.
  auto again = RunScript("registerForm(createForm(typeof leftover).build())");
  ASSERT_TRUE(again.has_value()) << again.error().Text();
  EXPECT_EQ(again->Name, "undefined");
}

// Checks the whole error text: a prefix, the exception as text, and the place it came from. The
// place is as exact as the interpreter allows: line and column for a thrown Error, a line for a
// syntax error, and just the source name for a thrown value that is no Error.
TEST(FormScript, Errors) {
  struct Case {
    std::string script, want;
  };
  // Columns count from 1 and point at the opening parenthesis of the failing call. In
  // registerForm('x') the name takes columns 1 to 12, hence 1:13. An error after a successful
  // registerForm still fails the run, so the registered form is not returned.
  const Case cases[] = {
      {"createForm('x');", "未注册表单，请调用 registerForm(form.build())"},
      {"var a = 1;\nvar b = ;", "执行 DSL 失败: SyntaxError: Unexpected token ';' at form.js:2"},
      {"\n  console.log('x');", "执行 DSL 失败: ReferenceError: Can't find variable: console at form.js:2:10"},
      {"registerForm(createForm('a').build());\nthrow new Error('late');",
       "执行 DSL 失败: Error: late at form.js:2:16"},
      {"throw 'plain';", "执行 DSL 失败: plain at form.js"},
      {"throw {toString() { throw 1; }};", "执行 DSL 失败: （无法显示的异常值） at form.js"},
      {"registerForm();\nregisterForm();", "执行 DSL 失败: TypeError: registerForm 只能调用一次 at form.js:2:13"},
      {"registerForm(createForm('a'));",
       "执行 DSL 失败: TypeError: registerForm 参数必须是 form.build() 的结果: 收到的是 createForm(...) 的构建器本身，"
       "缺少 .build() at form.js:1:13"},
      {"registerForm('x');",
       "执行 DSL 失败: TypeError: registerForm 参数必须是 form.build() 的结果: 收到的是 string at form.js:1:13"},
      {"registerForm({Name: 'x'});",
       "执行 DSL 失败: TypeError: registerForm 参数必须是 form.build() 的结果: 收到的是其他对象 at form.js:1:13"},
      {"createForm('a').setPrimaryKeys('编号');",
       "执行 DSL 失败: TypeError: setPrimaryKeys 参数必须是字符串数组，如 setPrimaryKeys([\"编号\"])；显式清空主键请传 [] "
       "at form.js:1:31"},
      {"createForm('a').setPrimaryKeys();",
       "执行 DSL 失败: TypeError: setPrimaryKeys 参数必须是字符串数组，如 setPrimaryKeys([\"编号\"])；显式清空主键请传 [] "
       "at form.js:1:31"},
      {"createForm('a').addTable({});",
       "执行 DSL 失败: TypeError: addTable 第一个参数必须是 createSubTable(...) 的返回值 at form.js:1:25"},
      {"createForm('a').addTable('t');",
       "执行 DSL 失败: TypeError: addTable 第一个参数必须是 createSubTable(...) 的返回值 at form.js:1:25"},
      {"createSubTable('a'); createSubTable('b'); createForm('a').addTable({__subTableIdx: 5});",
       "执行 DSL 失败: TypeError: addTable 引用了未知的子表对象 at form.js:1:67"},
      {"createForm('a').addTable({__subTableIdx: -1});",
       "执行 DSL 失败: TypeError: addTable 引用了未知的子表对象 at form.js:1:25"},
      {"createForm('a').addDate('生日', {format: 'YYYY-MM-DD HH:mm:ss'});",
       "执行 DSL 失败: TypeError: addDate(\"生日\") 不支持 format: \"YYYY-MM-DD HH:mm:ss\"：addDate 固定为 YYYY-MM-DD；"
       "要使用 YYYY-MM-DD HH:mm:ss 请改用 addDateTime（保留原 fdId 即可原地切换字段类型） at form.js:1:24"},
      {"createForm('a').addDateTime('t\"\\n', {format: ' yyyy-mm-dd ', dateFormat: 'x'});",
       "执行 DSL 失败: TypeError: addDateTime(\"t\\\"\\n\") 不支持 format: \"yyyy-mm-dd\"：addDateTime 固定为 "
       "YYYY-MM-DD HH:mm:ss；要使用 YYYY-MM-DD 请改用 addDate（保留原 fdId 即可原地切换字段类型） at form.js:1:28"},
      {"createForm('a').addDateTime('t', {dateFormat: 'yyyy/MM/dd'});",
       "执行 DSL 失败: TypeError: addDateTime(\"t\") 不支持 dateFormat: \"yyyy/MM/dd\"：日期字段仅支持 YYYY-MM-DD（addDate）"
       "或 YYYY-MM-DD HH:mm:ss（addDateTime） at form.js:1:28"},
      {"createForm(Symbol('s'));",
       "执行 DSL 失败: TypeError: Cannot convert a symbol to a string at form.js:1:11"},
      {"createForm('a').addString('x', {get required() { throw new RangeError('getter'); }});",
       "执行 DSL 失败: RangeError: getter at form.js:1:70"},
  };
  // The script itself is the failure message here, since the cases have no titles.
  for (const Case& c : cases) {
    auto r = RunScript(c.script);
    ASSERT_FALSE(r.has_value()) << c.script;
    EXPECT_EQ(r.error().Text(), c.want) << c.script;
  }
}

// Values that cannot be copied out must become a TypeError that the script can catch, rather than
// an endless loop or an overflowing stack.
TEST(FormScript, CyclicAndDeepValuesRaiseTypeErrors) {
  struct Case {
    // The setup makes the value, the call passes it to a builder method, and the wanted message
    // names that method.
    std::string setup, call, want;
  };
  // Two separate guards are at work. Returning to an object that is still being read is a cycle,
  // even through a proxy that wraps itself in a new object at each read. A getter that makes a new
  // object each time never repeats one, so the limit of 10000 levels has to stop it.
  const Case cases[] = {
      {"var v = []; v.push(v);", "f.addString('a', {defaultValue: v})", "addString 的参数含有循环引用"},
      {"var v = {}; v.self = {up: v};", "f.addNumber('a', v)", "addNumber 的参数含有循环引用"},
      {"var v = [1]; v.push({x: v});", "f.addSingleSelect('a', v)", "addSingleSelect 的参数含有循环引用"},
      {"var v = ['k']; v.push(v);", "f.setPrimaryKeys(v)", "setPrimaryKeys 的参数含有循环引用"},
      {"var v = {}; v.v = v;", "f.addTable(createSubTable('t'), v)", "addTable 的参数含有循环引用"},
      {"var v = 1; for (let i = 0; i < 200000; i++) v = [v];", "f.addText('a', {defaultValue: v})",
       "addText 的参数嵌套超过 10000 层"},
      {"var v = new Proxy({}, {ownKeys: () => ['x'], getOwnPropertyDescriptor: () => ({value: 1, enumerable: true, "
       "configurable: true}), get: () => ({inner: v})});",
       "f.addImage('a', {maxCount: v})", "addImage 的参数含有循环引用"},
      {"function fresh() { return {get next() { return fresh(); }}; }", "f.addDate('a', {defaultValue: fresh()})",
       "addDate 的参数嵌套超过 10000 层"},
  };
  for (const Case& c : cases) {
    // Caught in the script, the error is an ordinary TypeError.
    auto r = RunScript(c.setup + "\nvar f = createForm('a');\ntry { " + c.call +
                 "; throw 'no error'; } catch (e) {\n"
                 "  if (!(e instanceof TypeError)) throw e;\n"
                 "  registerForm(createForm(e.message).build());\n}");
    ASSERT_TRUE(r.has_value()) << c.call << ": " << r.error().Text();
    EXPECT_EQ(r->Name, c.want) << c.call;
  }
}

// Covers a script read from disk: an error inside it, a successful run, and the two ways of
// failing to read.
TEST(FormScript, ExecuteFile) {
  testsupport::TempDir dir;
  const std::string path = dir.File("订单.js");
  testsupport::WriteText(path,
                         "var f = createForm('订单');\n"
                         "f.addString('编号');\n"
                         "f.addDate('日期', {format: 'YYYY/MM/DD'});\n");
  auto r = ExecuteFile(path);
  ASSERT_FALSE(r.has_value());
  // The full path takes the place of the short source name, and the non-ASCII file name must
  // survive in it.
  EXPECT_EQ(r.error().Text(), "执行 DSL 失败: TypeError: addDate(\"日期\") 不支持 format: \"YYYY/MM/DD\"：日期字段仅支持 "
                              "YYYY-MM-DD（addDate）或 YYYY-MM-DD HH:mm:ss（addDateTime） at " +
                                  path + ":3:10");

  // Overwriting the same file and running again shows that the content is read anew on each call.
  testsupport::WriteText(path, "registerForm(createForm('订单').addString('编号').build());\n");
  auto ok = ExecuteFile(path);
  ASSERT_TRUE(ok.has_value()) << ok.error().Text();
  EXPECT_EQ(ok->Fields.size(), 1u);

  // A missing file fails on opening, whereas a directory can be opened and fails on reading, so
  // the two messages name different steps.
  EXPECT_EQ(ExecuteFile(dir.File("none.js")).error().Text(),
            "读取 DSL 文件失败: open " + dir.File("none.js") + ": no such file or directory");
  EXPECT_EQ(ExecuteFile(dir.Path()).error().Text(), "读取 DSL 文件失败: read " + dir.Path() + ": is a directory");
}

TEST(FormScript, SourceBytesAreTakenAsTheyAre) {
  // Invalid UTF-8 reads as U+FFFD; a NUL inside a string stays.
  const std::string source = std::string("registerForm(createForm('a\xFF" "b") + '\0' + "c').build())";
  auto r = ExecuteString(source, "f.js");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  // The length must be given for the NUL to be included: one byte for a, three for U+FFFD, then b,
  // NUL and c make 7.
  EXPECT_EQ(r->Name, std::string("a\xEF\xBF\xBD" "b\0c", 7));
}

TEST(FormScript, MissingInterpreterNamesThePackage) {
  // A library name that does not exist makes loading fail the same way on a machine that has the
  // interpreter installed.
  auto r = jsc::LoadFrom("libjavascriptcoregtk-missing.so.0");
  ASSERT_FALSE(r.has_value());
  const std::string text = r.error().Text();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // What follows the colon comes from the system's loader and may vary.
  EXPECT_EQ(text.rfind("无法加载 JavaScript 解释器 libjavascriptcoregtk-missing.so.0（请安装 Debian 软件包 "
                       "libjavascriptcoregtk-4.1-0）: ",
                       0),
            0u)
      << text;
}

TEST(FormScript, ValidationOfARealScript) {
  // The number rules see what the script wrote, NaN and Infinity included.
  auto r = RunScript(Declare("f.addNumber('金额', {format: 'double', digits: 2, range: [0, Infinity], defaultValue: NaN})"
                       ".addString(' 金额 ').setPrimaryKeys(['金额']);"));
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  // Running a script does not judge its content; the form is well formed as far as the runtime
  // goes and is refused only in this step.
  auto v = Validate(&*r);
  ASSERT_FALSE(v.has_value());
  // ' 金额 ' equals the first field's name once trimmed, and the message quotes it trimmed. The
  // primary key adds no problem, as a field of that name exists and its type may be a key.
  EXPECT_EQ(v.error().Text(),
            "fields[0].settings.range: range 必须是数字; fields[0].settings.defaultValue: 数字默认值必须是数字; "
            "fields[1].name: 字段名重复: 金额");
}

}  // namespace
}  // namespace formdsl
