// The update rules and the merge of a script into an online form, with
// scripts run by the runtime as form update runs them.
#include "formdsl/merge.h"

#include <gtest/gtest.h>

#include <string>

#include "../support/parse_json.h"
#include "base/strings.h"
#include "formdsl/export.h"
#include "formdsl/runtime.h"

namespace formdsl {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;
using testsupport::ParseJSON;
using base::json::WriteCompact;

// An online form as the service returns it: numbers are doubles.
const char* kOnline = R"({
  "fmId": "fm_1", "name": "日报", "folderId": "12", "description": "旧描述", "parentId": null, "creator": "u1",
  "settings": {"readable": false, "x": 1,
               "primaryKeys": [{"fdId": "f1", "name": "客户", "keyId": "k_001", "type": "STRING"}]},
  "definition": [
    {"fdId": "f1", "keyId": "k_001", "name": "客户", "type": "STRING", "seqNo": 1.0, "description": "",
     "settings": {"required": true, "editable": true, "visible": true, "defaultValue": []}},
    {"fdId": "f2", "keyId": "k_002", "name": "状态", "type": "VALUE_CHOOSER", "seqNo": 2.0, "description": "",
     "settings": {"required": false, "editable": true, "visible": true, "defaultValue": [], "styleType": "SELECT",
                  "fromForm": true, "showDefaultOptions": true,
                  "options": [{"key": "o_002_001", "value": "开", "label": "开"},
                              {"key": "o_002_002", "value": "关", "label": "关"}]}},
    {"fdId": "f3", "keyId": "k_003", "name": "日期", "type": "DATE_TIME", "seqNo": 3.0,
     "settings": {"dateFormat": "YYYY-MM-DD"}},
    {"fdId": "f4", "keyId": "k_004", "name": "明细", "type": "TABLE", "seqNo": 4.0,
     "settings": {"required": false, "editable": true, "definition": [{"fdId": "s1", "name": "行"}]}}
  ]})";

// Runs `body` after `var f = createForm(...)` and registers f.
FormSpec Script(const std::string& body, const std::string& name = "日报") {
  // Name and body are pasted in unescaped, so the name may hold no single quote. The default name
  // equals the one in kOnline, which keeps scripts about fields from also renaming the form.
  auto spec = ExecuteString("var f = createForm('" + name + "');\n" + body + "\nregisterForm(f.build());\n", "form.js");
  EXPECT_TRUE(spec.has_value()) << spec.error().Text();
  // After a failed script the test goes on with an empty spec, since the helper returns a value
  // and cannot stop it with ASSERT.
  return spec ? *spec : FormSpec{};
}

// Flattens the updates to one line such as f2:状态->状态(settings.options 更新), with "; " between
// fields. No updates give an empty string.
std::string Updated(const MergePlan& plan) {
  std::vector<std::string> out;
  for (const FieldChange& c : plan.Updated)
    out.push_back(c.FdID + ":" + c.OldName + "->" + c.NewName + "(" + base::Join(c.Changes, ",") + ")");
  return base::Join(out, "; ");
}

// Lists a body's widgets as position and name, for example "1.客户 2.状态". The position is read from
// seqNo and not counted, so a wrong number shows even when the order is right.
std::string Names(const Value& body) {
  std::vector<std::string> out;
  for (const Value& w : body["definition"].AsArray())
    out.push_back(base::json::DefaultText(w["seqNo"]) + "." + std::string(w["name"].AsString()));
  return base::Join(out, " ");
}

// Covers what can be told from the script without the online form. Problems are gathered in field
// order and joined with "; ", so a script with four mistakes reports the four at once.
TEST(FormUpdateRules, CollectEveryProblem) {
  struct Case {
    const char* what;
    const char* script;
    const char* problems;  // "" when the form passes
  };
  // The index in a problem counts fields that pass as well: parent_id at 2 is let through by its
  // flag, and the digits error therefore names fields[3]. A script with no fields is valid because
  // an update may touch just the form's name or settings.
  const Case cases[] = {
      {"keepField, removeField, fdId and no fields pass",
       "f.keepField('明细').removeField('备注').addString('客户', {fdId: 'f1'});", ""},
      {"an empty field list passes", "", ""},
      {"duplicates are left to the merge", "f.addString('a', {keyId: 'k_1'}).addString('a', {keyId: 'k_1'});", ""},
      {"names, reserved names, field rules and types",
       "f.addString(' ').addString('row_id').addString('parent_id', {allowReservedName: true})"
       ".addNumber('n', {digits: 2}).addTable(createSubTable('t').addString('x')).keepField('');",
       "fields[0].name: 字段名不能为空; "
       "fields[1].name: 字段名与系统保留名重名（确需保真沿用源列名时加 allowReservedName: true 显式放行）; "
       "fields[3].settings.digits: digits 只允许 DOUBLE 使用; "
       "fields[4].type: 仅支持基础控件的编辑，不支持: TABLE（保留请用 keepField）"},
  };
  for (const Case& c : cases) {
    FormSpec spec = Script(c.script);
    auto r = ValidateForUpdate(&spec);
    EXPECT_EQ(r ? "" : r.error().Text(), c.problems) << c.what;
  }
  // A name of spaces counts as empty, and 51 characters are one over the limit.
  FormSpec blank = Script("", "  ");
  EXPECT_EQ(ValidateForUpdate(&blank).error().Text(), "name: 表单名不能为空");
  FormSpec tooLong = Script("", std::string(51, 'x'));
  EXPECT_EQ(ValidateForUpdate(&tooLong).error().Text(), "name: 表单名不能超过 50 个字符");
  // A null spec stands for a script that registered no form; it gives an error and is not
  // dereferenced.
  EXPECT_EQ(ValidateForUpdate(nullptr).error().Text(), "未注册表单，请调用 registerForm(form.build())");
}

// With no fields declared, the online widgets stay. Leaving a field out of a script does not
// delete it; that takes removeField.
TEST(FormMerge, NameOnlyKeepsEveryWidget) {
  const Value online = ParseJSON(kOnline);
  // The snapshot is taken before the merge because the body is made from these same widgets, and
  // building it must not write into them.
  const std::string before = WriteCompact(online);
  FormSpec rename;
  // The surrounding spaces are trimmed before the name is used.
  rename.Name = " 周报 ";
  auto plan = BuildUpdatePlan(&rename, online, false);
  ASSERT_TRUE(plan.has_value()) << plan.error().Text();
  EXPECT_EQ(WriteCompact(online), before);  // the online object is not touched

  EXPECT_EQ(plan->FmID, "fm_1");
  EXPECT_EQ(plan->Name, "周报");
  EXPECT_EQ(plan->OldName, "日报");
  EXPECT_TRUE(plan->HasChanges);
  EXPECT_TRUE(plan->Added.empty() && plan->Updated.empty() && plan->Removed.empty());
  // Kept is sorted by name in byte order, which puts 日期 before 状态; the body keeps the form's own
  // order.
  EXPECT_EQ(base::Join(plan->Kept, ","), "客户,日期,明细,状态");
  EXPECT_EQ(Names(plan->Body), "1.客户 2.状态 3.日期 4.明细");
  // Positions arrive as doubles such as 1.0 and are expected back as integers counted from 1.
  EXPECT_EQ(plan->Body["definition"].AsArray()[0]["seqNo"], Value::Integer(1));
  Value widgets = online["definition"];
  // Scripts cannot edit a TABLE, so its settings, nested definition included, have to pass through
  // untouched.
  EXPECT_EQ(WriteCompact(plan->Body["definition"].AsArray()[3]["settings"]), WriteCompact(widgets.AsArray()[3]["settings"]));
  // The body holds these members only; readable stays, editable is filled in.
  EXPECT_EQ(WriteCompact(plan->Body["settings"]),
            R"({"editable":true,"primaryKeys":[{"fdId":"f1","keyId":"k_001","name":"客户","type":"STRING"}],)"
            R"("readable":false,"x":1})");
  // A copy, so that the two members checked separately can be erased and the rest compared whole.
  // The result shows that parentId and creator are left out, fmType is added, and the old
  // description and folder are sent again although the spec does not mention them.
  Object top = plan->Body.AsObject();
  top.erase("definition");
  top.erase("settings");
  EXPECT_EQ(WriteCompact(Value(top)),
            R"({"description":"旧描述","fmId":"fm_1","fmType":"FORM","folderId":"12","name":"周报"})");

  rename.Name = "   ";  // blank: the online name stays, and nothing changes
  auto same = BuildUpdatePlan(&rename, online, false);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->Name, "日报");
  // Filling in editable and rewriting seqNo do not count as changes; otherwise a plan that asks
  // for nothing would report some.
  EXPECT_FALSE(same->HasChanges);
}

// One script combines a rename, a new option, a switch of date method, two additions and a
// removal, because the parts affect each other: the removal shifts positions, and the rename
// reaches the primary key.
TEST(FormMerge, RenamesOptionsDatesAdditionsAndRemovals) {
  const Value online = ParseJSON(kOnline);
  // required: true on 客户编号 repeats the online value; left out, the default false would count as an
  // edit. removeField trims its argument and accepts an fdId, so ' f4 ' finds 明细.
  FormSpec spec = Script(
      "f.addNumber('金额')"  // added; declared first, still placed last
      ".addSingleSelect('状态', ['开', '停', '关'], {fdId: 'f2', required: false, visible: true})"
      ".addDateTime('日期时间', {fdId: 'f3', description: '何时'})"
      ".addString('客户编号', {fdId: 'f1', required: true})"
      ".addMultiSelect('标签', ['甲', '乙'])"
      ".removeField(' f4 ');");
  ASSERT_TRUE(ValidateForUpdate(&spec).has_value());

  // Removing a field destroys data already filled in, so without the flag the plan is refused and
  // the error names the field. The same spec is merged again below with the flag on.
  auto refused = BuildUpdatePlan(&spec, online, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "将删除字段及其已填报数据（不可恢复）: 明细；确认后请加 --allow-remove-fields 重新执行");

  auto plan = BuildUpdatePlan(&spec, online, true);
  ASSERT_TRUE(plan.has_value()) << plan.error().Text();
  EXPECT_TRUE(plan->HasChanges);
  // Added is sorted too: 标签 comes before 金额, though the script declares 金额 first.
  EXPECT_EQ(base::Join(plan->Added, ","), "标签,金额");
  EXPECT_EQ(base::Join(plan->Removed, ","), "明细");
  EXPECT_TRUE(plan->Kept.empty());
  // Updates follow the online order f1, f2, f3, not the script's f2, f3, f1. The required and
  // visible values given for f2 equal the online ones, so its options are the one change.
  EXPECT_EQ(Updated(*plan),
            "f1:客户->客户编号(改名 \"客户\" -> \"客户编号\"); "
            "f2:状态->状态(settings.options 更新); "
            "f3:日期->日期时间(改名 \"日期\" -> \"日期时间\",描述更新,settings.dateFormat 更新)");
  // Online widgets keep their order and added ones follow in script order. With 明细 gone, 金额 takes
  // position 4 and 标签 position 5.
  EXPECT_EQ(Names(plan->Body), "1.客户编号 2.状态 3.日期时间 4.金额 5.标签");

  const Array& w = plan->Body["definition"].AsArray();
  EXPECT_EQ(w[0]["fdId"], Value("f1"));
  // Online options keep their keys; the new one's declared key is taken online, so it gets a minted one.
  EXPECT_EQ(WriteCompact(w[1]["settings"]["options"]),
            R"([{"key":"o_002_001","label":"开","value":"开"},{"key":"o_m001","label":"停","value":"停"},)"
            R"({"key":"o_002_002","label":"关","value":"关"}])");
  // Added widgets: no fdId, the next key IDs after the removed k_004, option keys free in the form.
  EXPECT_EQ(WriteCompact(w[3]), R"({"description":"","keyId":"k_005","name":"金额","seqNo":4,"settings":)"
                                R"({"defaultValue":[],"editable":true,"required":false,"visible":true},"type":"NUMBER"})");
  EXPECT_EQ(w[4]["keyId"], Value("k_006"));
  EXPECT_EQ(WriteCompact(w[4]["settings"]["options"]),
            R"([{"key":"o_005_001","label":"甲","value":"甲"},{"key":"o_005_002","label":"乙","value":"乙"}])");
  // The primary key follows the rename.
  EXPECT_EQ(WriteCompact(plan->Body["settings"]["primaryKeys"]),
            R"([{"fdId":"f1","keyId":"k_001","name":"客户编号","type":"STRING"}])");
}

// The scripts go to the merge without ValidateForUpdate, so these errors come from the merge's own
// checks.
TEST(FormMerge, Refusals) {
  struct Case {
    const char* what;
    const char* script;
    const char* error;
  };
  // Conflicts are looked for on the matched widget, not on the text used to address it: 客户 by name
  // and 新 by fdId f1 meet on one widget and count as a double declaration. Duplicate names and key
  // IDs are looked for in the merged result, where a rename onto 状态 collides. The script that
  // removes the four fields also clears the primary keys, since dropping the key field f1 without
  // declaring keys is an error of its own.
  const Case cases[] = {
      {"unknown removal", "f.removeField('无');", "removeField(\"无\") 未匹配到线上字段（按名称或 fdId）"},
      {"unknown fdId", "f.addString('x', {fdId: 'f9'});", "fields[0](x): fdId \"f9\" 在线上表单中不存在"},
      {"unknown keepField", "f.keepField('无');", "keepField(\"无\") 未匹配到线上字段（按名称或 fdId）"},
      {"kept and removed", "f.keepField('f4').removeField('明细');", "字段 \"明细\" 同时被 keepField 和 removeField 声明"},
      {"kept twice", "f.keepField('明细').keepField(' 明细 ');", "字段 \"明细\" 被重复声明"},
      {"declared and removed", "f.addString('客户').removeField('f1');", "字段 \"客户\" 同时被声明和 removeField 删除"},
      {"declared twice", "f.addString('客户').addString('新', {fdId: 'f1'});", "字段 \"客户\" (fdId=f1) 被重复声明"},
      {"a type change", "f.addNumber('客户', {fdId: 'f1'});",
       "fields[0](客户): 不支持修改字段类型（线上 STRING，DSL NUMBER）；请新增字段或显式删除后重建"},
      {"nothing left", "f.removeField('f1').removeField('f2').removeField('f3').removeField('f4').setPrimaryKeys([]);",
       "更新后表单没有任何字段"},
      {"a rename onto a name that stays", "f.addString('状态', {fdId: 'f1'});", "更新后字段名重复: 状态"},
      {"two added fields with one name", "f.addString('新').addString('新');", "更新后字段名重复: 新"},
      {"a key ID taken twice", "f.addString('客户', {fdId: 'f1', keyId: 'k_002'});",
       "更新后 keyId \"k_002\" 重复（字段 \"客户\" 与 \"状态\"）"},
      {"a folder move", "f.setFolderId('13');",
       "form update 不支持移动目录（线上 folderId=12，DSL setFolderId(\"13\")）；请去掉 setFolderId 或保持线上值"},
      {"a removed key field", "f.removeField('客户');",
       "主键字段 \"客户\" 将被删除；请同时用 setPrimaryKeys([...]) 声明新的主键（删除清单: 客户）"},
      {"a key by its old name", "f.addString('客户编号', {fdId: 'f1'}).setPrimaryKeys(['客户']);", "主键字段不存在: 客户"},
  };
  const Value online = ParseJSON(kOnline);
  for (const Case& c : cases) {
    FormSpec spec = Script(c.script);
    // The flag is on, so a script is not refused merely for removing a field.
    auto plan = BuildUpdatePlan(&spec, online, true);
    // A plan that gets built gives "merged", which equals none of the expected errors and so fails
    // the case.
    EXPECT_EQ(plan ? "merged" : plan.error().Text(), c.error) << c.what;
  }

  struct OnlineCase {
    const char* online;
    const char* error;
  };
  // The online form needs an fmId, a definition that is not empty and holds objects, and an fdId
  // on its widgets; a blank fdId counts as missing. Two widgets that already share a name are
  // refused even though the script touches neither. The last entry shows how little is enough: its
  // widget has no type and no settings.
  const OnlineCase onlineCases[] = {
      {R"({"name":"a","definition":[{"fdId":"f1","name":"x"}]})", "线上表单缺少 fmId"},
      {R"({"fmId":"fm","definition":[]})", "线上表单缺少 definition"},
      {R"({"fmId":"fm","definition":[{"fdId":"f1","name":"x"},3]})", "线上 definition[1] 不是对象"},
      {R"({"fmId":"fm","definition":[{"fdId":" ","name":"x"}]})", "线上字段 \"x\" 缺少 fdId，无法安全编辑"},
      {R"({"fmId":"fm","definition":[{"fdId":"f1","name":"x"},{"fdId":"f2","name":"x"}]})", "更新后字段名重复: x"},
      {R"({"fmId":"fm","name":"a","definition":[{"fdId":"f1","name":"x"}]})", ""},
  };
  // A blank name and no fields ask for no change, so an error in the loop comes from the online
  // form.
  FormSpec nameOnly = Script("", "");
  for (const OnlineCase& c : onlineCases) {
    auto plan = BuildUpdatePlan(&nameOnly, ParseJSON(c.online), false);
    EXPECT_EQ(plan ? "" : plan.error().Text(), c.error) << c.online;
  }
  EXPECT_EQ(BuildUpdatePlan(nullptr, online, false).error().Text(), "未注册表单，请调用 registerForm(form.build())");
  // The merge checks the length itself. Its text lacks the "name: " prefix that ValidateForUpdate
  // puts in front.
  FormSpec longName = Script("", std::string(51, 'x'));
  EXPECT_EQ(BuildUpdatePlan(&longName, online, false).error().Text(), "表单名不能超过 50 个字符");
}

TEST(FormMerge, MatchingAndSettings) {
  const Value online = ParseJSON(kOnline);
  struct Case {
    const char* what;
    const char* script;
    const char* added;
    const char* updated;
    bool changes;
  };
  // An fdId or keyId finds its widget even under a new name. A keyId that matches nothing falls
  // back to the name, and the widget then takes that keyId. Without an anchor, a changed name
  // becomes an added field. Method defaults count against members the widget holds: 客户 has
  // required true, so the default false is a change, while 日期 has just dateFormat and gains
  // nothing. setEditable(true) is no change because a missing editable is filled in as true.
  const Case cases[] = {
      {"a name without an anchor is a new field", "f.addString('客户名');", "客户名", "", true},
      {"a known name matches its widget; defaults the widget lacks add nothing",
       "f.addDate('日期', {required: false, visible: true}).addString('客户', {required: true});", "", "", false},
      {"a default value for a member the widget holds is a change", "f.addString('客户');", "",
       "f1:客户->客户(settings.required 更新)", true},
      {"a keyId finds its widget", "f.addString('新名', {keyId: 'k_001', required: true});", "",
       "f1:客户->新名(改名 \"客户\" -> \"新名\")", true},
      {"a keyId matching nothing falls back to the name", "f.addString('客户', {keyId: 'k_009', required: true});", "",
       "f1:客户->客户(keyId 更新)", true},
      {"an unknown keyId is added with it", "f.addString('x', {keyId: 'k_009'});", "x", "", true},
      {"a description cleared", "f.addString('客户', {fdId: 'f1', required: true, description: null});", "", "", false},
      {"the folder as online is accepted", "f.setFolderId(' 12 ');", "", "", false},
      {"the description set", "f.setDescription('');", "", "", true},
      {"the flags", "f.setReadable(false).setEditable(true);", "", "", false},
      {"a flag changed", "f.setEditable(false);", "", "", true},
      {"the same primary key declared", "f.setPrimaryKeys(['客户']);", "", "", false},
      {"a new primary key", "f.setPrimaryKeys(['状态']);", "", "", true},
  };
  for (const Case& c : cases) {
    FormSpec spec = Script(c.script);
    // The flag is off because no script here removes a field; those a script leaves out are kept.
    auto plan = BuildUpdatePlan(&spec, online, false);
    ASSERT_TRUE(plan.has_value()) << c.what << ": " << plan.error().Text();
    EXPECT_EQ(base::Join(plan->Added, ","), c.added) << c.what;
    EXPECT_EQ(Updated(*plan), c.updated) << c.what;
    EXPECT_EQ(plan->HasChanges, c.changes) << c.what;
  }

  // Description changes of a matched field.
  Value described = online;
  // The form gives 客户 an empty description, so clearing it would change nothing. The copy gets a
  // text that can be cleared.
  described.MutObject()["definition"].MutArray()[0].MutObject()["description"] = Value("旧");
  FormSpec cleared = Script("f.addString('客户', {fdId: 'f1', required: true, description: ''});");
  // Clearing has its own wording, 描述清空, apart from the 描述更新 reported when a text is set.
  EXPECT_EQ(Updated(*BuildUpdatePlan(&cleared, described, false)), "f1:客户->客户(描述清空)");
}

// An online form whose settings are what the field methods write: its
// unedited export merges back with no change at all.
TEST(FormMerge, UneditedExportMergesBackUnchanged) {
  // The widgets cover places where a round trip could drift. The single default "A-1" is exported
  // as a bare value and has to return as a list. 标签 has no options and row_id is a reserved name,
  // so their calls need allow flags. 时间 and row_id lack members for which the methods have
  // defaults.
  const Value online = ParseJSON(R"({
    "fmId": "fm_9", "name": "全部控件", "folderId": "3", "description": " 说明 <b>",
    "settings": {"readable": true, "editable": false,
                 "primaryKeys": [{"fdId": "a1", "name": "编号", "keyId": "k_001", "type": "STRING"}]},
    "definition": [
      {"fdId": "a1", "keyId": "k_001", "name": "编号", "type": "STRING", "seqNo": 1, "description": "主键",
       "settings": {"required": true, "editable": true, "visible": true, "defaultValue": ["A-1"]}},
      {"fdId": "a2", "keyId": "k_002", "name": "备注", "type": "TEXT", "seqNo": 2,
       "settings": {"required": false, "editable": false, "visible": false, "defaultValue": []}},
      {"fdId": "a3", "keyId": "k_003", "name": "金额", "type": "NUMBER", "seqNo": 3,
       "settings": {"required": false, "editable": true, "visible": true, "defaultValue": [1.5, 2],
                    "format": "DOUBLE", "digits": 2, "range": [0, 10]}},
      {"fdId": "a4", "keyId": "k_004", "name": "日期", "type": "DATE_TIME", "seqNo": 4,
       "settings": {"required": false, "editable": true, "visible": true, "defaultValue": [], "dateFormat": "YYYY-MM-DD"}},
      {"fdId": "a5", "keyId": "k_005", "name": "时间", "type": "DATE_TIME", "seqNo": 5,
       "settings": {"dateFormat": "YYYY-MM-DD HH:mm:ss"}},
      {"fdId": "a6", "keyId": "k_006", "name": "状态", "type": "VALUE_CHOOSER", "seqNo": 6,
       "settings": {"required": false, "editable": true, "visible": true, "defaultValue": ["y"], "styleType": "RADIO",
                    "fromForm": true, "showDefaultOptions": true,
                    "options": [{"key": "o_1", "value": "y", "label": "是"}, {"key": "o_2", "value": "n", "label": "n"}]}},
      {"fdId": "a7", "keyId": "k_007", "name": "标签", "type": "MULTI_VALUE_CHOOSER", "seqNo": 7,
       "settings": {"styleType": "CHECKBOX", "fromForm": true, "showDefaultOptions": true, "options": []}},
      {"fdId": "a8", "keyId": "k_008", "name": "照片", "type": "IMAGE_SHEET", "seqNo": 8,
       "settings": {"maxCount": 3, "maxSizePerImage": 5}},
      {"fdId": "a9", "keyId": "k_009", "name": "row_id", "type": "STRING", "seqNo": 9, "settings": {}},
      {"fdId": "a10", "keyId": "k_010", "name": "明细", "type": "TABLE", "seqNo": 10, "settings": {"definition": []}},
      {"fdId": "a11", "keyId": "k_011", "name": "月份", "type": "DATE_TIME", "seqNo": 11, "settings": {"dateFormat": "YYYY-MM"}},
      {"fdId": "a12", "keyId": "k_012", "name": "签名", "type": "SIGNATURE", "seqNo": 12}
    ]})");
  // Export, run, validate and merge follow in this order, and each result is asserted before the
  // next step reads it.
  auto script = ExportJS(online);
  ASSERT_TRUE(script.has_value());
  auto spec = ExecuteString(*script, "form.js");
  ASSERT_TRUE(spec.has_value()) << spec.error().Text() << "\n" << *script;
  ASSERT_TRUE(ValidateForUpdate(&*spec).has_value()) << ValidateForUpdate(&*spec).error().Text();
  auto plan = BuildUpdatePlan(&*spec, online, false);
  ASSERT_TRUE(plan.has_value()) << plan.error().Text();
  // On failure the message lists the fields that came back different.
  EXPECT_FALSE(plan->HasChanges) << Updated(*plan);
  EXPECT_EQ(Updated(*plan), "");
  EXPECT_TRUE(plan->Added.empty() && plan->Removed.empty());
  // These are 明细, 月份 and 签名. A field missing from the script would be kept as well and raise the
  // count, so 3 also shows that the other nine were declared.
  EXPECT_EQ(plan->Kept.size(), 3u);  // the placeholders
  // Apart from seqNo and the fields the methods always write, the widgets go back as they are.
  EXPECT_EQ(WriteCompact(plan->Body["definition"].AsArray()[5]["settings"]["options"]),
            WriteCompact(online["definition"].AsArray()[5]["settings"]["options"]));
}

}  // namespace
}  // namespace formdsl
