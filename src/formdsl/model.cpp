/*
 * Finds the field behind a primary-key entry and reads JSON values as text.
 */
#include "formdsl/model.h"

#include "base/strings.h"

namespace formdsl {

const FieldSpec* FindPrimaryKeyField(const FormSpec& form, std::string_view key) {
  const FieldSpec* found = nullptr;
  // Only the field name is trimmed, so a key with surrounding blanks matches nothing.
  for (const FieldSpec& f : form.Fields)
    if (!f.Keep && base::TrimSpace(f.Name) == key) found = &f;
  return found;
}

std::string valueText(const base::json::Value& v) { return v.IsNull() ? std::string() : base::json::DefaultText(v); }

}  // namespace formdsl
