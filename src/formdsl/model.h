// The form and field model that a form script declares: plain data, built by
// the script runtime and read by validation and the request builders.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace formdsl {

// One declared field; also the element type of a sub-table's fields.
struct FieldSpec {
  std::string Name;
  std::string Type;         // a type code below; empty for a keepField entry
  std::string Description;  // the option `description` when it is text
  // The per-type settings (required, editable, visible, defaultValue, ...).
  // Numbers keep the form the script gave them: whole numbers as integers.
  base::json::Object Settings;
  bool DescriptionSet = false;  // the options had a `description` at all
  std::string FdID;             // the online field this one edits (update only)
  std::string KeyID;            // the field's key on the server, as k_001
  bool Keep = false;            // a keepField entry (update only)
  bool AllowEmptyOptions = false;
  bool AllowReservedName = false;
  std::vector<FieldSpec> SubFields;  // the fields of a sub-table ("TABLE")
};

// One declared form.
struct FormSpec {
  std::string Name;
  std::string Description;
  std::string FolderID;           // "0" (the top level) from createForm
  std::optional<bool> Readable;   // absent until setReadable
  std::optional<bool> Editable;   // absent until setEditable
  std::vector<std::string> PrimaryKeys;
  std::vector<FieldSpec> Fields;  // in call order, keepField entries and sub-tables included
  std::vector<std::string> Removes;  // removeField arguments (update only)
  bool DescriptionSet = false;
  bool FolderIDSet = false;
  bool PrimaryKeysSet = false;
};

// A small fixed set of texts.
template <std::size_t N>
struct TextSet {
  std::array<std::string_view, N> items;
  constexpr bool contains(std::string_view s) const {
    for (std::string_view t : items)
      if (t == s) return true;
    return false;
  }
};

inline constexpr std::string_view kTypeString = "STRING";
inline constexpr std::string_view kTypeText = "TEXT";
inline constexpr std::string_view kTypeNumber = "NUMBER";
inline constexpr std::string_view kTypeDateTime = "DATE_TIME";
inline constexpr std::string_view kTypeSingleChoice = "VALUE_CHOOSER";
inline constexpr std::string_view kTypeMultiChoice = "MULTI_VALUE_CHOOSER";
inline constexpr std::string_view kTypeImage = "IMAGE_SHEET";
inline constexpr std::string_view kTypeTable = "TABLE";  // a sub-table; not a basic type

// The widget types a script declares as plain fields.
inline constexpr TextSet<7> basicFieldTypes{{kTypeString, kTypeText, kTypeNumber, kTypeDateTime,
                                             kTypeSingleChoice, kTypeMultiChoice, kTypeImage}};

// The system columns of a form's data, which no field may be named after
// unless it says allowReservedName. Compared with the trimmed name, case
// sensitive.
inline constexpr TextSet<8> reservedFieldNames{
    {"row_id", "parent_id", "修改时间", "创建时间", "修改者uid", "创建者uid", "修改者名称", "创建者名称"}};

// A form name is at most this many code points long, surrounding blanks aside.
inline constexpr std::size_t kMaxFormNameRunes = 50;

inline constexpr std::string_view kDateFormat = "YYYY-MM-DD";
inline constexpr std::string_view kDateTimeFormat = "YYYY-MM-DD HH:mm:ss";

// The top-level field that a primary-key entry names: the last field (not
// a keepField entry) whose trimmed name is exactly `key`, or null. Every
// reader of primary keys matches names this way, so a key that validation
// accepted always finds its field.
const FieldSpec* FindPrimaryKeyField(const FormSpec& form, std::string_view key);

// The text of a member read from an online form: its default text form, and
// "" (not "<nil>") for an absent or null value.
std::string valueText(const base::json::Value& v);

}  // namespace formdsl
