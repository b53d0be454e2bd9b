// Checks of a declared form as a whole: every problem is collected with the
// path of the declaration where it lies ("fields[2].settings.range").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "formdsl/model.h"

namespace formdsl {

// One problem; Path is empty for a problem of the whole declaration.
struct ValidationError {
  std::string Path;
  std::string Message;
  // "path: message", or the message alone without a path.
  std::string Error() const;
  bool operator==(const ValidationError&) const = default;
};

// Problems in the order they were found. As an error value (ToError) it
// stays reachable: err.FindAs<ValidationErrors>() gives the list back.
class ValidationErrors : public base::ErrorNode {
 public:
  ValidationErrors() = default;
  explicit ValidationErrors(std::vector<ValidationError> items) : items_(std::move(items)) {}

  const std::vector<ValidationError>& Items() const { return items_; }
  bool HasErrors() const { return !items_.empty(); }
  // The elements' texts joined by "; ".
  std::string Error() const;
  std::string Text() const override { return Error(); }

 private:
  std::vector<ValidationError> items_;
};

// The list as an error, or no error when it is empty.
base::Result<void> ToError(std::vector<ValidationError> items);

// The rules a form must meet to be created. `form` is null when the script
// registered none.
base::Result<void> Validate(const FormSpec* form);

// The per-type rules of one field, shared with the update rules: NUMBER,
// DATE_TIME, IMAGE_SHEET and the two choosers have their own; every other
// type has none.
std::vector<ValidationError> validateField(std::string_view path, const FieldSpec& field);
// The fields of a TABLE field.
std::vector<ValidationError> validateSubTableField(std::string_view path, const FieldSpec& table);
std::vector<ValidationError> validateChooser(std::string_view path, bool multiple, const FieldSpec& field);
std::vector<ValidationError> validateNumber(std::string_view path, const base::json::Object& settings);
std::vector<ValidationError> validateDate(std::string_view path, const base::json::Object& settings);
std::vector<ValidationError> validateImage(std::string_view path, const base::json::Object& settings);

// A settings value as a number: an integer or a finite double. Texts (digit
// strings too), booleans, null, lists, maps, NaN and the infinities are not
// numbers: a form holding them could not be sent.
std::optional<double> numberAsFloat(const base::json::Value& v);

}  // namespace formdsl
