/*
 * Turns a declared form into the JSON body of a create request. After validation, one pass over
 * the fields gives each a key ID and builds its widget; a sub-table builds a nested widget list
 * with its own numbering. The same pass stores a primary-key entry per basic field, so the primary
 * keys can be resolved afterwards without working out IDs again. Repeated key IDs are looked for
 * once the whole definition stands.
 */
#include "formdsl/payload.h"

#include <map>
#include <optional>
#include <vector>

#include "base/fmt.h"
#include "base/strings.h"
#include "formdsl/validate.h"

namespace formdsl {

using base::json::Array;
using base::json::Object;
using base::json::Value;

namespace {

using KeySet = std::set<std::string, std::less<>>;

// A declared ID is returned as it is, repeated or not; checkKeyIDsPerForm finds repeats later. A
// generated one goes into `used` at once, so the next field gets another number.
std::string assignKeyID(const std::string& declared, KeySet& used) {
  if (!declared.empty()) return declared;
  std::string id = nextSeqKeyID(used);
  used.insert(id);
  return id;
}

// Collected before any ID is generated, so a generated ID cannot take one declared further down:
// fields with (none, k_001, none) end up as k_002, k_001, k_003.
KeySet declaredKeyIDs(const std::vector<FieldSpec>& fields) {
  KeySet used;
  for (const FieldSpec& f : fields)
    if (!f.KeyID.empty()) used.insert(f.KeyID);
  return used;
}

Value widget(const FieldSpec& f, std::string_view type, std::string keyID, std::size_t position, Object settings) {
  return Value(Object{{"name", Value(f.Name)},
                      {"type", Value(type)},
                      {"keyId", Value(std::move(keyID))},
                      {"seqNo", Value::Integer(static_cast<std::int64_t>(position) + 1)},
                      {"description", Value(f.Description)},
                      {"settings", Value(std::move(settings))}});
}

Value tableWidget(const FieldSpec& table, std::string keyID, std::size_t k) {
  // A fresh set per sub-table: its numbering starts at k_001 again and may reuse IDs of the top
  // level.
  KeySet used = declaredKeyIDs(table.SubFields);
  Array subWidgets;
  for (std::size_t l = 0; l < table.SubFields.size(); ++l) {
    const FieldSpec& f = table.SubFields[l];
    subWidgets.push_back(widget(f, f.Type, assignKeyID(f.KeyID, used), l, subTableOptionKeys(f.Settings, k, l)));
  }
  // The defaults go in first so that the table's own settings replace them; "definition" is set
  // last and replaces any setting of that name.
  Object settings{{"required", Value(false)}, {"editable", Value(true)}};
  for (const auto& [key, value] : table.Settings) settings[key] = value;
  settings["definition"] = Value(std::move(subWidgets));
  return widget(table, kTypeTable, std::move(keyID), k, std::move(settings));
}

// The first value met twice among the widgets' key IDs, in their default
// text form (an absent key ID reads "<nil>").
std::optional<std::string> firstRepeatedKeyID(const Array& widgets) {
  std::set<std::string, std::less<>> seen;
  for (const Value& w : widgets) {
    if (!w.IsObject()) continue;
    std::string id = base::json::DefaultText(w["keyId"]);
    if (seen.contains(id)) return id;
    seen.insert(std::move(id));
  }
  return std::nullopt;
}

}  // namespace

std::string nextSeqKeyID(const KeySet& used) {
  for (std::int64_t n = 1;; ++n) {
    std::string id = base::Format("k_%03d", n);
    if (!used.contains(id)) return id;
  }
}

Object subTableOptionKeys(const Object& settings, std::size_t k, std::size_t l) {
  const Array* options = base::json::GetArray(settings, "options");
  if (!options) return settings;
  Object copy = settings;
  Array keyed;
  for (std::size_t i = 0; i < options->size(); ++i) {
    const Value& option = (*options)[i];
    if (!option.IsObject()) continue;
    Value o = option;
    // The last number is the place in the original list, so a skipped element leaves a gap: at k =
    // 1, l = 0, an object, a text and an object give o_002_001_001 and o_002_001_003.
    o.MutObject()["key"] = Value(base::Format("o_%03d_%03d_%03d", k + 1, l + 1, i + 1));
    keyed.push_back(std::move(o));
  }
  copy["options"] = Value(std::move(keyed));
  return copy;
}

base::Result<void> checkKeyIDsPerForm(const Array& definition) {
  if (auto repeated = firstRepeatedKeyID(definition)) return ToError({{"fields", "字段 keyId 重复: " + *repeated}});
  for (const Value& w : definition) {
    if (!w.IsObject()) continue;
    const Array* subWidgets = base::json::GetArray(w["settings"].AsObject(), "definition");
    if (!subWidgets) continue;
    if (auto repeated = firstRepeatedKeyID(*subWidgets))
      return ToError({{base::Format("fields(%s).subFields", base::json::DefaultText(w["name"])),
                       "字段 keyId 重复: " + *repeated}});
  }
  return {};
}

base::Result<Value> BuildPayload(const FormSpec* form) {
  // The code below dereferences `form` with no null check of its own and relies on Validate to
  // turn null away.
  if (auto valid = Validate(form); !valid) return base::Fail(valid.error());

  const std::string_view givenFolder = base::TrimSpace(form->FolderID);
  std::string folder(givenFolder.empty() ? "0" : givenFolder);

  KeySet used = declaredKeyIDs(form->Fields);
  Array definition;
  std::map<const FieldSpec*, Value> keyEntries;  // the primary-key entry of each basic field
  for (std::size_t k = 0; k < form->Fields.size(); ++k) {
    const FieldSpec& f = form->Fields[k];
    std::string keyID = assignKeyID(f.KeyID, used);
    if (f.Type == kTypeTable) {
      definition.push_back(tableWidget(f, std::move(keyID), k));
      continue;
    }
    // Built before the next statement moves `keyID` away. The map is keyed by the field's address,
    // which FindPrimaryKeyField returns from the same vector; sub-tables and a null result have no
    // entry, so a key naming one is left out below.
    keyEntries[&f] = Value(Object{{"name", Value(f.Name)}, {"keyId", Value(keyID)}, {"type", Value(f.Type)}});
    definition.push_back(widget(f, f.Type, std::move(keyID), k, f.Settings));
  }
  if (auto unique = checkKeyIDsPerForm(definition); !unique) return base::Fail(unique.error());

  Array primaryKeys;
  for (const std::string& key : form->PrimaryKeys)
    if (auto it = keyEntries.find(FindPrimaryKeyField(*form, key)); it != keyEntries.end())
      primaryKeys.push_back(it->second);

  Object settings{{"readable", Value(form->Readable.value_or(true))},
                  {"editable", Value(form->Editable.value_or(true))},
                  {"primaryKeys", Value(std::move(primaryKeys))}};
  return Value(Object{{"parentId", Value()},
                      {"fmId", Value("")},
                      {"name", Value(form->Name)},
                      {"fmType", Value("FORM")},
                      {"folderId", Value(std::move(folder))},
                      {"description", Value(form->Description)},
                      {"settings", Value(std::move(settings))},
                      {"definition", Value(std::move(definition))}});
}

}  // namespace formdsl
