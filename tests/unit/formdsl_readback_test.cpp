/*
 * Checks the comparison between the body that was sent and the form read back afterwards. Body
 * builds a real payload from a script, and Echo turns it into the answer of a service that kept
 * everything and added its own members. Each case in Differences copies that pair, bends one or
 * both sides and expects an exact list of differences from CompareReadback. JsonEqual covers the
 * value comparison on its own, where number types, absent values and ordering matter.
 */
#include "formdsl/readback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/fmt.h"
#include "formdsl/payload.h"
#include "formdsl/runtime.h"

namespace formdsl {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

// A bad text is recorded with EXPECT and yields null, because gtest's ASSERT macros only work in
// functions returning void.
Value Parse(std::string_view json) {
  auto v = base::json::Parse(json);
  EXPECT_TRUE(v) << json;
  return v ? *v : Value();
}

// The body of a small form: a text key field, a chooser, a number without
// digits, and a sub-table with one date field.
Value Body() {
  // The cases address these widgets by index: 0 the text field, 1 the chooser, 2 the number, 3 the
  // sub-table. Reordering the calls would shift the expected texts.
  auto form = ExecuteString(
      "var t = createSubTable('明细').addDate('日');\n"
      "registerForm(createForm('订单').addString('编号')"
      ".addSingleSelect('区', [{label:'东',value:'e'},{label:'西',value:'w'}])"
      ".addNumber('额').addTable(t).setPrimaryKeys(['编号']).build());",
      "form.js");
  EXPECT_TRUE(form) << form.error().Text();
  auto body = BuildPayload(&*form);
  EXPECT_TRUE(body) << body.error().Text();
  return *body;
}

// What a faithful service returns: the body as JSON numbers (doubles), with
// the IDs it assigns, the primary key bound to its widget, and members of
// its own.
Value Echo(const Value& body) {
  // Writing and parsing again gives numbers the form they have after a trip over the wire, so the
  // cases also cover integers compared with parsed numbers.
  Value v = Parse(base::json::WriteCompact(body));
  Object& form = v.MutObject();
  form["fmId"] = Value("fm_1");
  form["createdBy"] = Value("u1");
  Array& widgets = form["definition"].MutArray();
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    Object& w = widgets[i].MutObject();
    // Counts from one: widget 0 gets fd_1 and widget 2 gets fd_3, numbers the primary-key cases
    // rely on.
    w["fdId"] = Value(base::Format("fd_%d", i + 1));
    Object& settings = w["settings"].MutObject();
    // These two settings are not in the body. The first case expects no difference, so additions
    // by the service must be tolerated.
    settings["showDefaultOptions"] = Value(false);
    settings["extra"] = Value(1);
    // Only the sub-table has a nested definition, and its widgets need IDs too, or the faithful
    // case would report them as missing.
    if (settings.contains("definition")) {
      Array& subWidgets = settings["definition"].MutArray();
      for (std::size_t j = 0; j < subWidgets.size(); ++j)
        subWidgets[j].MutObject()["fdId"] = Value(base::Format("sub_%d", j + 1));
    }
  }
  // fd_1 fits because the only primary key is the first widget.
  for (Value& key : form["settings"].MutObject()["primaryKeys"].MutArray()) key.MutObject()["fdId"] = Value("fd_1");
  return v;
}

// Returns a reference into the form, so a case can edit or even replace the widget in place. The
// index must exist.
Value& Widget(Value& form, std::size_t i) { return form.MutObject()["definition"].MutArray()[i]; }
Object& Settings(Value& form, std::size_t i) { return Widget(form, i).MutObject()["settings"].MutObject(); }

TEST(FormReadback, Differences) {
  // A case may change either side: editing actual imitates what the service did, editing expected
  // changes what was sent.
  struct Case {
    const char* what;
    std::function<void(Value& expected, Value& actual)> change;
    std::string want;  // the joined differences; empty: none
  };
  const Case cases[] = {
      {"a faithful read-back", [](Value&, Value&) {}, ""},
      {"description absent or null for an empty one",
       [](Value&, Value& a) {
         // Covers both forms of emptiness at once, an erased member on the form and a null one on
         // a widget. Each matches the empty text that was sent.
         a.MutObject().erase("description");
         Widget(a, 0).MutObject()["description"] = Value();
       },
       ""},
      {"a description the service filled in", [](Value&, Value& a) { a.MutObject()["description"] = Value("x"); },
       "description: 期望 ，实际 x"},
      {"a missing or empty folderId is the root folder",
       [](Value&, Value& a) { a.MutObject().erase("folderId"); }, ""},
      {"an empty folderId", [](Value&, Value& a) { a.MutObject()["folderId"] = Value(""); }, ""},
      {"another folder", [](Value&, Value& a) { a.MutObject()["folderId"] = Value("12"); },
       "folderId: 期望 0，实际 12"},
      {"a form filed in a folder read back in the root",
       [](Value& e, Value& a) {
         // The missing folderId is read as "0", the root, and so the message says 0 and not that
         // the member is absent.
         e.MutObject()["folderId"] = Value("12");
         a.MutObject().erase("folderId");
       },
       "folderId: 期望 12，实际 0"},
      {"no fmId", [](Value&, Value& a) { a.MutObject().erase("fmId"); }, "fmId: 回读结果缺少 fmId"},
      {"the fmId of another form",
       [](Value& e, Value&) { e.MutObject()["fmId"] = Value("fm_2"); }, "fmId: 期望 fm_2，实际 fm_1"},
      {"the fmId the create answer gave", [](Value& e, Value&) { e.MutObject()["fmId"] = Value("fm_1"); }, ""},
      {"a trimmed name", [](Value& e, Value&) { e.MutObject()["name"] = Value(" 订单 "); },
       "name: 期望  订单 ，实际 订单"},
      {"one widget fewer, not in the key",
       [](Value&, Value& a) { a.MutObject()["definition"].MutArray().pop_back(); }, "definition: 字段数量期望 4，实际 3"},
      {"widgets in another order",
       [](Value&, Value& a) {
         // Widgets are paired by position, not by keyId, so one swap is reported at both places.
         // Settings are only looked up from the expected side: the chooser's styleType, fromForm
         // and options are missing at 1, while the same members are surplus at 2 and go
         // unmentioned.
         Array& w = a.MutObject()["definition"].MutArray();
         std::swap(w[1], w[2]);
       },
       "definition[1].name: 期望 区，实际 额; definition[1].type: 期望 VALUE_CHOOSER，实际 NUMBER; "
       "definition[1].keyId: 期望 k_002，实际 k_003; definition[1].seqNo: 期望 2，实际 3; "
       "definition[1].settings.styleType: 回读缺少字段; definition[1].settings.fromForm: 回读缺少字段; "
       "definition[1].settings.options: 回读缺少字段; "
       "definition[2].name: 期望 额，实际 区; definition[2].type: 期望 NUMBER，实际 VALUE_CHOOSER; "
       "definition[2].keyId: 期望 k_003，实际 k_002; definition[2].seqNo: 期望 3，实际 2"},
      {"a widget without fdId", [](Value&, Value& a) { Widget(a, 2).MutObject().erase("fdId"); },
       "definition[2].fdId: 回读字段缺少 fdId"},
      {"options with a member the service added",
       [](Value&, Value& a) {
         // Tolerance for extra members ends at the settings level. Options are compared as one
         // whole value, so an added id makes them differ.
         for (Value& o : Settings(a, 1)["options"].MutArray()) o.MutObject()["id"] = Value(1);
       },
       "definition[1].settings.options: 期望 [map[key:o_002_001 label:东 value:e] map[key:o_002_002 label:西 value:w]]，"
       "实际 [map[id:1 key:o_002_001 label:东 value:e] map[id:1 key:o_002_002 label:西 value:w]]"},
      {"digits added by the service", [](Value&, Value& a) { Settings(a, 2)["digits"] = Value(2); }, ""},
      {"digits sent and lost",
       [](Value& e, Value&) {
         // The echo was made from a body without digits, so adding them to the expected side alone
         // imitates a setting the service dropped.
         Settings(e, 2)["digits"] = Value(2);
       },
       "definition[2].settings.digits: 回读缺少字段"},
      {"a setting that differs", [](Value&, Value& a) { Settings(a, 0)["required"] = Value(true); },
       "definition[0].settings.required: 期望 false，实际 true"},
      {"settings that are no object", [](Value&, Value& a) { Widget(a, 0).MutObject()["settings"] = Value("x"); },
       "definition[0].settings.required: 回读缺少字段; definition[0].settings.editable: 回读缺少字段; "
       "definition[0].settings.visible: 回读缺少字段; definition[0].settings.defaultValue: 回读缺少字段"},
      {"a widget that is no object", [](Value&, Value& a) { Widget(a, 2) = Value(7); },
       "definition[2].name: 期望 额，实际 <nil>; definition[2].type: 期望 NUMBER，实际 <nil>; "
       "definition[2].keyId: 期望 k_003，实际 <nil>; definition[2].seqNo: 期望 3，实际 <nil>; "
       "definition[2].fdId: 回读字段缺少 fdId; definition[2].settings.required: 回读缺少字段; "
       "definition[2].settings.editable: 回读缺少字段; definition[2].settings.visible: 回读缺少字段; "
       "definition[2].settings.defaultValue: 回读缺少字段"},
      {"a sub-widget without fdId and with another format",
       [](Value&, Value& a) {
         // The problems inside a sub-table carry the full path, with the missing fdId listed
         // before the settings.
         Value& sub = Settings(a, 3)["definition"].MutArray()[0];
         sub.MutObject().erase("fdId");
         sub.MutObject()["settings"].MutObject()["dateFormat"] = Value("YYYY/MM/DD");
       },
       "definition[3].settings.definition[0].fdId: 回读子表字段缺少 fdId; "
       "definition[3].settings.definition[0].settings.dateFormat: 期望 YYYY-MM-DD，实际 YYYY/MM/DD"},
      {"a sub-table without its widgets", [](Value&, Value& a) { Settings(a, 3).erase("definition"); },
       "definition[3].settings.definition: 子表字段数量期望 1，实际 0"},
      {"the primary key without fdId",
       [](Value&, Value& a) {
         a.MutObject()["settings"].MutObject()["primaryKeys"].MutArray()[0].MutObject().erase("fdId");
       },
       "settings.primaryKeys[0].fdId: 回读主键缺少 fdId"},
      {"the primary key bound to another widget",
       [](Value&, Value& a) {
         // fd_3 is a real ID but belongs to the number widget. The expected fd_1 comes from the
         // read-back widget that has the key's keyId, which is why the next case, where that keyId
         // is changed, finds no widget to compare with.
         a.MutObject()["settings"].MutObject()["primaryKeys"].MutArray()[0].MutObject()["fdId"] = Value("fd_3");
       },
       "settings.primaryKeys[0].fdId: 期望绑定字段 fdId fd_1，实际 fd_3"},
      {"the primary key's widget missing from the read-back",
       [](Value&, Value& a) { Widget(a, 0).MutObject()["keyId"] = Value("k_009"); },
       "definition[0].keyId: 期望 k_001，实际 k_009; settings.primaryKeys[0].fdId: 回读主键找不到对应字段"},
      {"primary-key lists of another length",
       [](Value&, Value& a) {
         // Differing lengths give the count message alone, with no complaint about the added key
         // lacking an fdId.
         Value& keys = a.MutObject()["settings"].MutObject()["primaryKeys"];
         keys.MutArray().push_back(Value(Object{{"keyId", Value("k_002")}}));
       },
       "settings.primaryKeys: 主键数量期望 1，实际 2"},
      {"form settings lost", [](Value&, Value& a) { a.MutObject()["settings"] = Value(); },
       "settings.readable: 回读缺少字段; settings.editable: 回读缺少字段; settings.primaryKeys: 回读缺少字段"},
      {"a switch that differs",
       [](Value&, Value& a) { a.MutObject()["settings"].MutObject()["editable"] = Value(false); },
       "settings.editable: 期望 true，实际 false"},
  };
  // Built once for all cases. Each round edits its own copies, so no change carries over to the
  // next case.
  const Value body = Body();
  const Value echo = Echo(body);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Value expected = body;
    Value actual = echo;
    c.change(expected, actual);
    auto r = CompareReadback(expected, actual);
    if (c.want.empty()) {
      EXPECT_TRUE(r) << r.error().Text();
      continue;
    }
    ASSERT_FALSE(r);
    // The joined text is compared whole, which fixes the number and the order of the differences
    // as well as their wording.
    EXPECT_EQ(r.error().Text(), c.want);
    ASSERT_NE(r.error().FindAs<ValidationErrors>(), nullptr);
  }
}

// Member order in objects is ignored but list order counts. An absent value equals null, yet an
// object with an extra null member is not equal to one without it.
TEST(FormReadback, JsonEqual) {
  struct Case {
    const char* a;  // null: an absent value
    const char* b;
    bool want;
  } cases[] = {
      {"3", "3.0", true},
      {R"("3")", "3", false},
      {nullptr, "null", true},
      {"[]", "null", false},
      {"{}", "null", false},
      {"[]", "{}", false},
      {R"({"a":1,"b":[1,{"c":2}]})", R"({"b":[1,{"c":2.0}],"a":1})", true},
      {R"({"a":1})", R"({"a":1,"b":null})", false},
      {"[1,2]", "[2,1]", false},
      {"true", "1", false},
      {R"("é")", R"("\u00e9")", true},
  };
  for (const Case& c : cases) {
    // A default Value plays the absent side, as JSON text has no way to write it.
    Value a = c.a ? Parse(c.a) : Value();
    Value b = Parse(c.b);
    EXPECT_EQ(jsonEqual(a, b), c.want) << (c.a ? c.a : "absent") << " " << c.b;
    // Each row is run both ways round, so a check that looks at the members of one side only would
    // be caught.
    EXPECT_EQ(jsonEqual(b, a), c.want) << "symmetric";
  }
  EXPECT_TRUE(jsonEqual(Value::Integer(3), Value(3.0)));
  // The integer is 2^53 + 1, which a double can't hold; it rounds to 9007199254740992 and
  // therefore matches.
  EXPECT_TRUE(jsonEqual(Value::Integer(9007199254740993), Value(9007199254740992.0)))
      << "as JSON numbers both read as the same double";
  // NaN is unequal to itself under ==, so a plain numeric comparison would fail here. It still
  // must not pass for null.
  const double nan = std::nan("");
  EXPECT_TRUE(jsonEqual(Value(nan), Value(nan))) << "compared by text form";
  EXPECT_FALSE(jsonEqual(Value(nan), Value()));
}

}  // namespace
}  // namespace formdsl
