/*
 * Checks a declared form and lays it over the online one to build the body of an update.
 * ValidateForUpdate looks at the declaration alone and collects its problems. BuildUpdatePlan
 * indexes the online widgets, settles a fate for each from the removals and the declared fields,
 * then writes the surviving widgets in online order with the new fields after them. Two sets of
 * key IDs and option keys are filled from the online widgets before anything is merged and grow as
 * keys are handed out, so minted keys avoid those in use. Names, key IDs and primary keys are
 * checked on the merged list, where renames and removals have taken effect.
 */
#include "formdsl/merge.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/fmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "formdsl/payload.h"
#include "formdsl/readback.h"
#include "formdsl/validate.h"

namespace formdsl {

using base::json::Array;
using base::json::Object;
using base::json::Value;

namespace {

constexpr std::string_view kNoForm = "未注册表单，请调用 registerForm(form.build())";

base::Error fail(std::string text) { return base::NewError(std::move(text)); }

// One online widget and the texts the merge reads from it.
struct onlineField {
  // Points into the caller's online object, which must outlive this record and stay unmodified.
  const Value* widget;
  std::string fdID;   // trimmed
  std::string keyID;  // trimmed
  std::string name;
  std::string typ;
};

// The online widgets by position, with the indexes the matching uses (a
// later widget wins a shared key).
struct onlineForm {
  std::vector<onlineField> fields;
  std::map<std::string, std::size_t, std::less<>> byFdID, byKeyID, byName;

  std::optional<std::size_t> find(const std::map<std::string, std::size_t, std::less<>>& index,
                                  std::string_view key) const {
    auto it = index.find(key);
    if (it == index.end()) return std::nullopt;
    return it->second;
  }
};

// Reads the definition in order and stops at the first entry that is not an object or has a blank
// fdId. On success each entry has given exactly one field, so an index into `fields` is also the
// widget's position online. The two sets are outputs that gain the key IDs and option keys found.
base::Result<onlineForm> readOnlineWidgets(const Array& definition, keySet& keyIDs, keySet& optionKeys) {
  onlineForm form;
  for (std::size_t k = 0; k < definition.size(); ++k) {
    const Value& w = definition[k];
    if (!w.IsObject()) return base::Fail(base::Errorf("线上 definition[%d] 不是对象", k));
    onlineField f{&w, std::string(base::TrimSpace(valueText(w["fdId"]))),
                  std::string(base::TrimSpace(valueText(w["keyId"]))), valueText(w["name"]), valueText(w["type"])};
    if (f.fdID.empty()) return base::Fail(base::Errorf("线上字段 %q 缺少 fdId，无法安全编辑", f.name));
    form.byFdID[f.fdID] = k;
    if (!f.keyID.empty()) {
      form.byKeyID[f.keyID] = k;
      keyIDs.insert(f.keyID);
    }
    form.byName[f.name] = k;
    form.fields.push_back(std::move(f));
    // Keys of the options of every widget, removed ones included.
    if (const Array* options = base::json::GetArray(w["settings"].AsObject(), "options"))
      for (const Value& o : *options)
        if (const Value& key = o["key"]; key.IsString() && !key.AsString().empty()) optionKeys.insert(key.AsString());
  }
  return form;
}

// What became of each online widget.
enum class Fate { kUntouched, kRemoved, kKept, kUpdated };

// A declared setting that the online widget lacks and that only repeats the
// field methods' default adds nothing.
bool isDefaultSetting(std::string_view key, const Value& v) {
  // The type is tested before the value: "visible" declared as true is a default, while false, or
  // the text "true", is not and gets written.
  if (key == "visible" || key == "editable" || key == "fromForm" || key == "showDefaultOptions")
    return v.IsBool() && v.AsBool();
  if (key == "required") return v.IsBool() && !v.AsBool();
  if (key == "defaultValue") return v.IsArray() && v.AsArray().empty();
  return false;
}

// A form flag as the service reads it: true unless it is the boolean false.
bool flagValue(const Value& settings, std::string_view key) {
  const Value& v = settings[key];
  return v.IsBool() ? v.AsBool() : true;
}

void sortTexts(std::vector<std::string>& v) { std::sort(v.begin(), v.end()); }

}  // namespace

base::Result<void> ValidateForUpdate(const FormSpec* form) {
  std::vector<ValidationError> out;
  if (!form) return ToError({{"", std::string(kNoForm)}});
  // From here on the form is dereferenced, hence the early return for null. The length is counted
  // in characters, so a Chinese name is not charged for its several bytes each.
  const std::string_view name = base::TrimSpace(form->Name);
  if (name.empty())
    out.push_back({"name", "表单名不能为空"});
  else if (base::RuneCount(name) > kMaxFormNameRunes)
    out.push_back({"name", "表单名不能超过 50 个字符"});

  for (std::size_t i = 0; i < form->Fields.size(); ++i) {
    const FieldSpec& f = form->Fields[i];
    // A kept field takes its whole content from the online widget and its declared name is only a
    // lookup key, so none of the rules below apply. It still counts in `i`, so the reported path
    // matches the position in the script.
    if (f.Keep) continue;
    const std::string path = base::Format("fields[%d]", i);
    const std::string_view fieldName = base::TrimSpace(f.Name);
    if (fieldName.empty()) out.push_back({path + ".name", "字段名不能为空"});
    if (reservedFieldNames.contains(fieldName) && !f.AllowReservedName)
      out.push_back({path + ".name", "字段名与系统保留名重名（确需保真沿用源列名时加 allowReservedName: true 显式放行）"});
    // Only basic types reach validateField; a field of another type gets the one message about its
    // type instead.
    if (basicFieldTypes.contains(f.Type)) {
      for (ValidationError& e : validateField(path, f)) out.push_back(std::move(e));
    } else {
      out.push_back({path + ".type", "仅支持基础控件的编辑，不支持: " + f.Type + "（保留请用 keepField）"});
    }
  }
  return ToError(std::move(out));
}

// Changes a copy, so `widget` stays the old state that each comparison reads. An empty Name or
// KeyID means "not declared" and leaves the online text. Description has its own flag because an
// empty text there is a real request to clear it.
std::pair<Value, std::vector<std::string>> applyFieldUpdate(const Value& widget, keySet& usedOptionKeys,
                                                            const FieldSpec& declared) {
  Value updated = widget;
  Object& w = updated.MutObject();
  std::vector<std::string> changes;
  if (const std::string old = valueText(widget["name"]); !declared.Name.empty() && declared.Name != old) {
    w["name"] = Value(declared.Name);
    changes.push_back(base::Format("改名 %q -> %q", old, declared.Name));
  }
  if (!declared.KeyID.empty() && declared.KeyID != valueText(widget["keyId"])) {
    w["keyId"] = Value(declared.KeyID);
    changes.push_back("keyId 更新");
  }
  if (declared.DescriptionSet && declared.Description != valueText(widget["description"])) {
    w["description"] = Value(declared.Description);
    changes.push_back(declared.Description.empty() ? "描述清空" : "描述更新");
  }

  const Object& online = widget["settings"].AsObject();
  // Starting from the online settings keeps those the script does not mention.
  Object settings = online;
  for (const auto& [key, value] : declared.Settings) {
    const Value* was = widget["settings"].Find(key);
    // Without this, declaring visible: true on a widget that has no such setting would be reported
    // as a change.
    if (!was && isDefaultSetting(key, value)) continue;
    if (key == "options") {
      // Options cannot simply be overwritten like other settings, since the online keys must carry
      // over. The result is stored even when nothing changed; it is then a copy of the online
      // list.
      auto [options, changed] =
          mergeChooserOptions(base::json::GetArray(online, "options"), value.IsArray() ? &value.AsArray() : nullptr,
                              usedOptionKeys);
      settings[key] = Value(std::move(options));
      if (changed) changes.push_back("settings.options 更新");
      continue;
    }
    settings[key] = value;
    // A setting the widget lacks is compared as a null value.
    if (!jsonEqual(value, was ? *was : Value())) changes.push_back("settings." + std::string(key) + " 更新");
  }
  w["settings"] = Value(std::move(settings));
  return {std::move(updated), std::move(changes)};
}

base::Result<MergePlan> BuildUpdatePlan(const FormSpec* form, const Value& online, bool allowRemove) {
  if (!form) return base::Fail(fail(std::string(kNoForm)));
  MergePlan plan;
  if (const Value& fmID = online["fmId"]; fmID.IsString() && !fmID.AsString().empty())
    plan.FmID = fmID.AsString();
  else
    return base::Fail(fail("线上表单缺少 fmId"));
  plan.OldName = online["name"].AsString();
  const Array* definition = base::json::GetArray(online.AsObject(), "definition");
  if (!definition || definition->empty()) return base::Fail(fail("线上表单缺少 definition"));

  keySet keyIDs, optionKeys;
  auto read = readOnlineWidgets(*definition, keyIDs, optionKeys);
  if (!read) return base::Fail(read.error());
  const onlineForm& widgets = *read;
  // Both vectors run parallel to widgets.fields. An entry of updateWith is set exactly when the
  // fate becomes kUpdated, which the merge loop relies on when it dereferences it.
  std::vector<Fate> fate(widgets.fields.size(), Fate::kUntouched);
  std::vector<const FieldSpec*> updateWith(widgets.fields.size(), nullptr);

  std::vector<std::string> removed;  // in the order of the calls
  for (const std::string& arg : form->Removes) {
    const std::string_view key = base::TrimSpace(arg);
    // An fdId match wins over a name match, so a text that is one widget's fdId and another's name
    // removes the former.
    auto k = widgets.find(widgets.byFdID, key);
    if (!k) k = widgets.find(widgets.byName, key);
    if (!k) return base::Fail(base::Errorf("removeField(%q) 未匹配到线上字段（按名称或 fdId）", arg));
    // Two calls may reach the same widget, one by name and one by fdId; the second adds nothing to
    // the list.
    if (fate[*k] == Fate::kRemoved) continue;
    fate[*k] = Fate::kRemoved;
    removed.push_back(widgets.fields[*k].name);
  }
  // Removals are settled before the declared fields are matched, so the loop below can detect a
  // field that is both removed and declared.
  if (!removed.empty() && !allowRemove)
    return base::Fail(
        base::Errorf("将删除字段及其已填报数据（不可恢复）: %s；确认后请加 --allow-remove-fields 重新执行",
                     base::Join(removed, ", ")));

  std::vector<const FieldSpec*> added;
  for (std::size_t m = 0; m < form->Fields.size(); ++m) {
    const FieldSpec& f = form->Fields[m];
    const std::string label = base::Format("fields[%d](%s)", m, f.Name);
    std::optional<std::size_t> k;
    // An unknown fdId is an error, but an unknown keyId is not: the field may still match by name
    // and receive that keyId. Declaring name "a" with keyId "k9" when online "a" has "k1" matches
    // "a" and changes its keyId to "k9".
    if (!f.FdID.empty()) {
      k = widgets.find(widgets.byFdID, f.FdID);
      if (!k) return base::Fail(base::Errorf("%s: fdId %q 在线上表单中不存在", label, f.FdID));
    } else if (!f.KeyID.empty()) {
      k = widgets.find(widgets.byKeyID, f.KeyID);
    }
    if (f.Keep) {
      if (!k) {
        // For a kept field, Name may hold either a name or an fdId. The name is tried first here,
        // the reverse of the order used for removals.
        const std::string_view key = base::TrimSpace(f.Name);
        k = widgets.find(widgets.byName, key);
        if (!k) k = widgets.find(widgets.byFdID, key);
      }
      if (!k) return base::Fail(base::Errorf("keepField(%q) 未匹配到线上字段（按名称或 fdId）", f.Name));
      const onlineField& w = widgets.fields[*k];
      if (fate[*k] == Fate::kRemoved)
        return base::Fail(base::Errorf("字段 %q 同时被 keepField 和 removeField 声明", w.name));
      if (fate[*k] != Fate::kUntouched) return base::Fail(base::Errorf("字段 %q 被重复声明", w.name));
      fate[*k] = Fate::kKept;
      continue;
    }
    // The last resort compares with the online name, so a rename is recognised only through fdId
    // or keyId. Declaring just a new name adds a field and leaves the old widget in place.
    if (!k) k = widgets.find(widgets.byName, f.Name);
    if (!k) {
      added.push_back(&f);
      plan.Added.push_back(f.Name);
      continue;
    }
    const onlineField& w = widgets.fields[*k];
    if (fate[*k] == Fate::kRemoved)
      return base::Fail(base::Errorf("字段 %q 同时被声明和 removeField 删除", w.name));
    // Two declarations can meet at one widget by different routes, such as one by fdId and one by
    // name.
    if (fate[*k] != Fate::kUntouched) return base::Fail(base::Errorf("字段 %q (fdId=%s) 被重复声明", w.name, w.fdID));
    if (w.typ != f.Type)
      return base::Fail(base::Errorf("%s: 不支持修改字段类型（线上 %s，DSL %s）；请新增字段或显式删除后重建", label,
                                     w.typ, f.Type));
    fate[*k] = Fate::kUpdated;
    updateWith[*k] = &f;
  }

  Array merged;
  for (std::size_t k = 0; k < widgets.fields.size(); ++k) {
    const onlineField& w = widgets.fields[k];
    if (fate[k] == Fate::kRemoved) continue;
    // Untouched and explicitly kept widgets are treated alike: both are copied as they are and
    // listed as kept.
    if (fate[k] != Fate::kUpdated) {
      merged.push_back(*w.widget);
      plan.Kept.push_back(w.name);
      continue;
    }
    // Every call shares optionKeys, so a key minted for one chooser is taken for the next ones.
    auto [updated, changes] = applyFieldUpdate(*w.widget, optionKeys, *updateWith[k]);
    // The new name must be read before `updated` is moved below. A matched field without changes
    // appears in neither Updated nor Kept.
    if (!changes.empty()) plan.Updated.push_back({w.fdID, w.name, valueText(updated["name"]), std::move(changes)});
    merged.push_back(std::move(updated));
  }

  // All key IDs set by updates or declared on new fields are gathered before the first one is
  // minted. Otherwise a new field without a keyId could be given the one that a later new field
  // declares.
  for (const Value& w : merged)
    if (const Value& id = w["keyId"]; id.IsString() && !id.AsString().empty()) keyIDs.insert(id.AsString());
  for (const FieldSpec* f : added)
    if (!f->KeyID.empty()) keyIDs.insert(f->KeyID);
  for (const FieldSpec* f : added) {
    std::string keyID = f->KeyID;
    if (keyID.empty()) {
      keyID = nextSeqKeyID(keyIDs);
      keyIDs.insert(keyID);
    }
    merged.push_back(Value(Object{{"name", Value(f->Name)},
                                  {"type", Value(f->Type)},
                                  {"keyId", Value(std::move(keyID))},
                                  {"description", Value(f->Description)},
                                  {"settings", Value(registerNewFieldOptionKeys(f->Settings, optionKeys))}}));
  }

  // Reached when every online widget is removed and nothing is added.
  if (merged.empty()) return base::Fail(fail("更新后表单没有任何字段"));
  keySet names;
  std::map<std::string, std::string, std::less<>> keyOwners;  // keyId -> the name of its widget
  // Judging the final names lets two fields matched by fdId swap names, "a" to "b" and "b" to "a",
  // while a rename onto a kept widget's name fails.
  for (const Value& w : merged) {
    const std::string name = valueText(w["name"]);
    if (name.empty()) return base::Fail(fail("更新后存在空字段名"));
    if (names.contains(name)) return base::Fail(base::Errorf("更新后字段名重复: %s", name));
    names.insert(name);
    const std::string keyID(base::TrimSpace(valueText(w["keyId"])));
    if (auto it = keyOwners.find(keyID); it != keyOwners.end())
      return base::Fail(base::Errorf("更新后 keyId %q 重复（字段 %q 与 %q）", keyID, it->second, name));
    keyOwners[keyID] = name;
  }
  // Numbers follow the final order from 1, so removing the second of three widgets moves the third
  // from 3 to 2.
  for (std::size_t i = 0; i < merged.size(); ++i)
    merged[i].MutObject()["seqNo"] = Value::Integer(static_cast<std::int64_t>(i) + 1);

  const std::string_view declaredName = base::TrimSpace(form->Name);
  plan.Name = declaredName.empty() ? plan.OldName : std::string(declaredName);
  // The online name may have been used, which ValidateForUpdate does not see, so the length is
  // tested here as well.
  if (base::RuneCount(plan.Name) > kMaxFormNameRunes) return base::Fail(fail("表单名不能超过 50 个字符"));

  // A missing, empty or non-text online folderId counts as "0", so declaring "0" then passes as no
  // move.
  std::string folder = "0";
  if (const Value& f = online["folderId"]; f.IsString() && !f.AsString().empty()) folder = f.AsString();
  if (form->FolderIDSet && base::TrimSpace(form->FolderID) != folder)
    return base::Fail(base::Errorf(
        "form update 不支持移动目录（线上 folderId=%s，DSL setFolderId(%q)）；请去掉 setFolderId 或保持线上值", folder,
        form->FolderID));

  const std::string onlineDescription = valueText(online["description"]);
  const std::string description = form->DescriptionSet ? form->Description : onlineDescription;

  const Value& onlineSettings = online["settings"];
  Object settings = onlineSettings.AsObject();
  // The declared flag wins, then the online value; true is filled in only when both are absent.
  for (auto [key, declared] : {std::pair{"readable", form->Readable}, std::pair{"editable", form->Editable}}) {
    if (declared)
      settings[key] = Value(*declared);
    else if (!settings.contains(key))
      settings[key] = Value(true);
  }
  // Needs the finished definition, for the new names, and must run before `merged` is moved into
  // the body. `removed` serves only the error text.
  auto keys = mergePrimaryKeys(*form, settings, merged, removed);
  if (!keys) return base::Fail(keys.error());
  settings["primaryKeys"] = Value(*keys);

  plan.HasChanges = !plan.Added.empty() || !plan.Updated.empty() || !removed.empty() || plan.Name != plan.OldName ||
                    description != onlineDescription;
  // Compared through flagValue, so filling in a missing flag as true is not a change. Likewise a
  // missing online primaryKeys counts as an empty list.
  const Value bodySettings(settings);
  for (const char* flag : {"readable", "editable"})
    if (flagValue(bodySettings, flag) != flagValue(onlineSettings, flag)) plan.HasChanges = true;
  const Value& onlineKeys = onlineSettings["primaryKeys"];
  if (!jsonEqual(bodySettings["primaryKeys"], onlineKeys.IsNull() ? Value(Array{}) : onlineKeys))
    plan.HasChanges = true;

  plan.Body = Value(Object{{"fmId", Value(plan.FmID)},
                           {"name", Value(plan.Name)},
                           {"fmType", Value("FORM")},
                           {"folderId", Value(folder)},
                           {"description", Value(description)},
                           {"settings", bodySettings},
                           {"definition", Value(std::move(merged))}});
  // Moved only now because the primary-key merge and HasChanges still read it.
  plan.Removed = std::move(removed);
  sortTexts(plan.Added);
  sortTexts(plan.Kept);
  sortTexts(plan.Removed);
  return plan;
}

}  // namespace formdsl
