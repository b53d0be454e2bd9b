/*
 * Compares a sent form record with the one read back and collects the differences in one list
 * instead of stopping at the first. CompareReadback goes through the record's own members, then
 * the widgets pairwise by position, then the form settings. compareSettings and
 * compareSubTableDefinition call each other to descend into sub-tables. The walk over the widgets
 * also fills an index from key ID to read-back widget, which comparePrimaryKeys needs to check
 * what a key is bound to, so the form settings have to come last.
 */
#include "formdsl/readback.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

#include "base/fmt.h"
#include "formdsl/model.h"

namespace formdsl {

using base::json::Array;
using base::json::Value;

namespace {

using Problems = std::vector<ValidationError>;

// The settings keys compared for each widget type, after the common four.
std::vector<std::string_view> settingsKeys(std::string_view type) {
  // Apart from a sub-table's "definition", settings outside this list go uncompared, so a new
  // setting has to be added here to be checked. A type without a line below gets just the common
  // four.
  std::vector<std::string_view> keys{"required", "editable", "visible", "defaultValue"};
  auto add = [&keys](std::initializer_list<std::string_view> more) { keys.insert(keys.end(), more); };
  if (type == kTypeNumber) add({"format", "digits", "range"});
  if (type == kTypeDateTime) add({"dateFormat"});
  if (type == kTypeImage) add({"maxCount", "maxSizePerImage"});
  if (type == kTypeSingleChoice || type == kTypeMultiChoice) add({"styleType", "fromForm", "options"});
  return keys;
}

bool isNonEmptyText(const Value& v) { return v.IsString() && !v.AsString().empty(); }

void addMismatch(Problems& out, std::string path, const Value& expected, const Value& actual) {
  out.push_back({std::move(path), base::Format("期望 %v，实际 %v", base::json::DefaultText(expected),
                                               base::json::DefaultText(actual))});
}

void compareMembers(Problems& out, const std::string& prefix, const Value& expected, const Value& actual,
                    std::initializer_list<std::string_view> members) {
  // An absent member reads as null, so one missing on both sides is equal, and one missing on one
  // side and non-null on the other is reported.
  for (std::string_view m : members)
    if (!jsonEqual(expected[m], actual[m])) addMismatch(out, prefix + std::string(m), expected[m], actual[m]);
}

// A key sent (with any value, null too) must be read back: both values when
// it was, nothing when it was not sent or (a difference) not read back.
std::optional<std::pair<const Value*, const Value*>> sentKey(Problems& out, const std::string& keyPath,
                                                             std::string_view key, const Value& expected,
                                                             const Value& actual) {
  // The returned pointers lead into `expected` and `actual` and are good only as long as those
  // values live.
  const Value* want = expected.Find(key);
  if (!want) return std::nullopt;
  const Value* got = actual.Find(key);
  if (!got) {
    out.push_back({keyPath, "回读缺少字段"});
    return std::nullopt;
  }
  return std::make_pair(want, got);
}

// The folder a record lies in: an absent, null or empty "folderId" is the
// root folder.
Value folderOf(const Value& record) {
  const Value& folder = record["folderId"];
  if (folder.IsNull() || (folder.IsString() && folder.AsString().empty())) return Value("0");
  return folder;
}

}  // namespace

bool jsonEqual(const Value& a, const Value& b) {
  // Both values are written out and parsed again so that whole numbers and doubles take one form:
  // an integer 3 and a double 3.0 come back as the same number.
  std::string ta, tb;
  base::json::Writer wa(ta, {}), wb(tb, {});
  wa.Write(a);
  wb.Write(b);
  // If either side cannot be written, both are compared by text, so NaN equals NaN here although
  // it would not as a double.
  if (!wa.Ok() || !wb.Ok()) return base::json::DefaultText(a) == base::json::DefaultText(b);
  auto pa = base::json::Parse(ta);
  auto pb = base::json::Parse(tb);
  if (!pa || !pb) return ta == tb;
  return *pa == *pb;  // read back, every number is a double
}

void checkEqualIfPresent(Problems& out, const std::string& path, const Value& expected, const Value& actual) {
  // An empty text that was sent may come back empty, null or absent: "" against null passes, ""
  // against "x" falls through and is reported. This goes one way only, as "x" against null is a
  // difference.
  if (base::json::DefaultText(expected).empty()) {
    const std::string got = base::json::DefaultText(actual);
    if (got.empty() || got == "<nil>") return;
  }
  if (!jsonEqual(expected, actual)) addMismatch(out, path, expected, actual);
}

void compareSettings(Problems& out, const std::string& path, std::string_view type, const Value& expected,
                     const Value& actual) {
  // The widgets of a sub-table are compared on their own; the loop below still covers the common
  // settings of the table itself.
  if (type == kTypeTable)
    compareSubTableDefinition(out, path + ".definition", expected["definition"].AsArray(),
                              actual["definition"].AsArray());
  for (std::string_view key : settingsKeys(type)) {
    const std::string keyPath = path + "." + std::string(key);
    if (auto both = sentKey(out, keyPath, key, expected, actual); both && !jsonEqual(*both->first, *both->second))
      addMismatch(out, keyPath, *both->first, *both->second);
  }
}

void compareSubTableDefinition(Problems& out, const std::string& path, const Array& expected, const Array& actual) {
  if (expected.size() != actual.size())
    out.push_back({path, base::Format("子表字段数量期望 %d，实际 %d", expected.size(), actual.size())});
  // A wrong count does not end the comparison: with 3 expected and 2 read back, the first two
  // pairs are still compared. Pairing is by position, so one widget inserted in front can make the
  // ones after it differ too.
  for (std::size_t j = 0; j < std::min(expected.size(), actual.size()); ++j) {
    const Value& e = expected[j];
    const Value& a = actual[j];
    const std::string s = base::Format("%s[%d]", path, j);
    compareMembers(out, s + ".", e, a, {"name", "type", "keyId", "seqNo"});
    checkEqualIfPresent(out, s + ".description", e["description"], a["description"]);
    if (!isNonEmptyText(a["fdId"])) out.push_back({s + ".fdId", "回读子表字段缺少 fdId"});
    compareSettings(out, s + ".settings", base::json::DefaultText(e["type"]), e["settings"], a["settings"]);
  }
}

void compareFormSettings(Problems& out, const std::string& path, const Value& expected, const Value& actual,
                         const widgetIndex& index) {
  for (std::string_view key : {"readable", "editable", "primaryKeys"}) {
    const std::string keyPath = path + "." + std::string(key);
    auto both = sentKey(out, keyPath, key, expected, actual);
    if (!both) continue;
    auto [want, got] = *both;
    if (key == "primaryKeys")
      comparePrimaryKeys(out, keyPath, want->AsArray(), got->AsArray(), index);
    else if (!jsonEqual(*want, *got))
      addMismatch(out, keyPath, *want, *got);
  }
}

void comparePrimaryKeys(Problems& out, const std::string& path, const Array& expected, const Array& actual,
                        const widgetIndex& index) {
  // Unlike for widgets, a wrong count ends the comparison here, and the entries are not looked at
  // one by one.
  if (expected.size() != actual.size()) {
    out.push_back({path, base::Format("主键数量期望 %d，实际 %d", expected.size(), actual.size())});
    return;
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Value& e = expected[i];
    const Value& a = actual[i];
    const std::string k = base::Format("%s[%d]", path, i);
    compareMembers(out, k + ".", e, a, {"keyId", "name", "type"});
    const Value& bound = a["fdId"];
    if (!isNonEmptyText(bound)) {
      out.push_back({k + ".fdId", "回读主键缺少 fdId"});
      continue;
    }
    // The lookup uses the expected key ID, so a wrong key ID in the read-back entry, already
    // reported above, does not lead to another widget. The widget found must carry the same fdId
    // as the entry.
    auto w = index.find(base::json::DefaultText(e["keyId"]));
    if (w == index.end()) {
      out.push_back({k + ".fdId", "回读主键找不到对应字段"});
      continue;
    }
    const Value& widgetFdID = (*w->second)["fdId"];
    if (!jsonEqual(widgetFdID, bound))
      out.push_back({k + ".fdId", base::Format("期望绑定字段 fdId %v，实际 %v", base::json::DefaultText(widgetFdID),
                                               bound.AsString())});
  }
}

base::Result<void> CompareReadback(const Value& expected, const Value& actual) {
  Problems out;
  compareMembers(out, "", expected, actual, {"name"});
  if (Value want = folderOf(expected), got = folderOf(actual); !jsonEqual(want, got))
    addMismatch(out, "folderId", want, got);
  compareMembers(out, "", expected, actual, {"fmType"});
  checkEqualIfPresent(out, "description", expected["description"], actual["description"]);

  const Value& fmID = actual["fmId"];
  // BuildPayload sends "" as fmId, and then only the presence of an ID is checked; with a
  // non-empty expected ID the two must match.
  if (!isNonEmptyText(fmID))
    out.push_back({"fmId", "回读结果缺少 fmId"});
  else if (const Value& sent = expected["fmId"]; isNonEmptyText(sent) && sent.AsString() != fmID.AsString())
    addMismatch(out, "fmId", sent, fmID);

  const Array& e = expected["definition"].AsArray();
  const Array& a = actual["definition"].AsArray();
  if (e.size() != a.size())
    out.push_back({"definition", base::Format("字段数量期望 %d，实际 %d", e.size(), a.size())});
  widgetIndex index;
  for (std::size_t i = 0; i < std::min(e.size(), a.size()); ++i) {
    const Value& want = e[i];
    const Value& got = a[i];
    // The index points into `actual`, so it is valid only while that record lives. If two
    // read-back widgets share a key ID, the later one is kept; widgets past the shorter list are
    // not entered.
    if (const Value& key = got["keyId"]; isNonEmptyText(key)) index[key.AsString()] = &got;
    const std::string d = base::Format("definition[%d]", i);
    compareMembers(out, d + ".", want, got, {"name", "type", "keyId", "seqNo"});
    checkEqualIfPresent(out, d + ".description", want["description"], got["description"]);
    if (!isNonEmptyText(got["fdId"])) out.push_back({d + ".fdId", "回读字段缺少 fdId"});
    compareSettings(out, d + ".settings", base::json::DefaultText(want["type"]), want["settings"], got["settings"]);
  }
  compareFormSettings(out, "settings", expected["settings"], actual["settings"], index);
  return ToError(std::move(out));
}

}  // namespace formdsl
