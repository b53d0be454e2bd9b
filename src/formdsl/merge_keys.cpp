// The option keys of choosers and the primary-key list inside an update. The
// form-filling service knows a chooser's stored answers by option key, so a
// key is never given to two options of one form, nor handed out again after
// its field is removed in the same update.
#include <map>

#include "base/fmt.h"
#include "base/strings.h"
#include "formdsl/merge.h"

namespace formdsl {

using base::json::Array;
using base::json::Object;
using base::json::Value;

namespace {

// Gives the conditional expressions below an empty array to refer to when a list is null, so they
// bind a reference instead of copying.
const Array kNoValues;

// The declared key when it is a non-empty text still free, else a new one;
// either way it is taken.
std::string takeOptionKey(const Value& declared, keySet& used) {
  // With no keys in use, two options that both declare "a" get "a" and then "o_m001".
  std::string key;
  if (declared.IsString() && !declared.AsString().empty() && !used.contains(declared.AsString()))
    key = declared.AsString();
  else
    key = nextOptionKey(used);
  used.insert(key);
  return key;
}

}  // namespace

std::string nextOptionKey(const keySet& used) {
  // Searches from 1 each time and so fills the lowest gap: with o_m001 and o_m003 in use it
  // returns o_m002. Three digits are a minimum width; 1000 gives o_m1000.
  for (std::int64_t n = 1;; ++n) {
    std::string key = base::Format("o_m%03d", n);
    if (!used.contains(key)) return key;
  }
}

Object registerNewFieldOptionKeys(const Object& settings, keySet& used) {
  const Array* options = base::json::GetArray(settings, "options");
  if (!options || options->empty()) return settings;
  Array keyed;
  for (const Value& option : *options) {
    if (!option.IsObject()) continue;
    Value copy = option;
    copy.MutObject()["key"] = Value(takeOptionKey(option["key"], used));
    keyed.push_back(std::move(copy));
  }
  Object out = settings;
  out["options"] = Value(std::move(keyed));
  return out;
}

bool sameOptionSequence(const Array& online, const Array& declared) {
  if (online.size() != declared.size()) return false;
  for (std::size_t i = 0; i < online.size(); ++i) {
    const Value& a = online[i];
    const Value& b = declared[i];
    // A non-object entry on either side makes the lists differ.
    if (!a.IsObject() || !b.IsObject()) return false;
    if (valueText(a["value"]) != valueText(b["value"]) || valueText(a["label"]) != valueText(b["label"])) return false;
  }
  return true;
}

std::pair<Array, bool> mergeChooserOptions(const Array* online, const Array* declared, keySet& used) {
  const Array& was = online ? *online : kNoValues;
  const Array& want = declared ? *declared : kNoValues;
  // Equal lists return the online options whole, so a differing declared key or extra member is
  // ignored here. Two empty lists also count as equal.
  if (sameOptionSequence(was, want)) return {was, false};

  // The pointers refer into `was`, so the online list must stay alive and unchanged. When a value
  // occurs twice, the later option's key wins.
  std::map<std::string, const Value*, std::less<>> onlineKeys;  // value text -> its "key" member, if any
  for (const Value& option : was)
    if (option.IsObject()) onlineKeys[valueText(option["value"])] = option.Find("key");

  Array merged;
  for (const Value& option : want) {
    if (!option.IsObject()) continue;
    Value copy = option;
    auto it = onlineKeys.find(valueText(option["value"]));
    // The match is by value only, so a changed label keeps its key. Online A/k1 and B/k2 with
    // declared B and C gives B its k2 and C a declared or new key. The online key is not added to
    // `used` here; the caller must have put it there already, which also stops C from getting k1.
    if (it != onlineKeys.end() && it->second && !it->second->IsNull())
      copy.MutObject()["key"] = *it->second;
    else
      copy.MutObject()["key"] = Value(takeOptionKey(option["key"], used));
    merged.push_back(std::move(copy));
  }
  return {std::move(merged), true};
}

base::Result<Array> mergePrimaryKeys(const FormSpec& form, const Object& settings, const Array& definition,
                                     const std::vector<std::string>& removed) {
  // The maps point into `definition`, which must not change while they are used.
  std::map<std::string, const Value*, std::less<>> byName, byFdID;
  for (const Value& w : definition) {
    byName[valueText(w["name"])] = &w;
    if (std::string fdID = valueText(w["fdId"]); !fdID.empty()) byFdID[fdID] = &w;
  }

  Array keys;
  if (form.PrimaryKeysSet) {
    std::set<std::string_view> seen;
    for (const std::string& name : form.PrimaryKeys) {
      // Names are compared exactly as declared, against the names after the update.
      if (!seen.insert(name).second) return base::Fail(base::Errorf("主键字段重复: %s", name));
      auto it = byName.find(name);
      if (it == byName.end()) return base::Fail(base::Errorf("主键字段不存在: %s", name));
      const Value& w = *it->second;
      const std::string type = valueText(w["type"]);
      if (type == kTypeText || type == kTypeImage)
        return base::Fail(base::Errorf("不允许 %s 字段作为主键: %s", type, name));
      Object entry{{"name", Value(name)}, {"type", Value(type)}};
      if (const Value* keyID = w.Find("keyId")) entry["keyId"] = *keyID;
      // A field added by this update has no fdId yet, so its entry goes without one.
      if (std::string fdID = valueText(w["fdId"]); !fdID.empty()) entry["fdId"] = Value(std::move(fdID));
      keys.push_back(Value(std::move(entry)));
    }
    return keys;
  }

  const Array* onlineKeys = base::json::GetArray(settings, "primaryKeys");
  for (const Value& online : onlineKeys ? *onlineKeys : kNoValues) {
    if (!online.IsObject()) continue;
    Value entry = online;
    // An online entry without fdId cannot be traced to a widget and is carried over as it stands.
    if (std::string fdID = valueText(online["fdId"]); !fdID.empty()) {
      auto it = byFdID.find(fdID);
      if (it == byFdID.end())
        return base::Fail(base::Errorf("主键字段 %q 将被删除；请同时用 setPrimaryKeys([...]) 声明新的主键（删除清单: %s）",
                                       valueText(online["name"]), base::Join(removed, ", ")));
      const Value& w = *it->second;
      Object& e = entry.MutObject();
      // If the key entry for fdId "f1" says "a" and that widget is now named "b", the entry
      // becomes "b". The keyId and type are replaced only by non-empty texts; otherwise the entry
      // keeps its own.
      e["name"] = w["name"];
      for (std::string_view member : {"keyId", "type"})
        if (const Value& v = w[member]; v.IsString() && !v.AsString().empty()) e[std::string(member)] = v;
    }
    keys.push_back(std::move(entry));
  }
  return keys;
}

}  // namespace formdsl
