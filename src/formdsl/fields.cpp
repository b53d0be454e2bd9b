// The eight field methods of form builder and sub-table objects. They record
// what the script says; validation judges it later. Only the date methods
// check an option here.
#include "base/fmt.h"
#include "base/strings.h"
#include "formdsl/script.h"

namespace formdsl::detail {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

// Null means the option is absent, which callers tell apart from one given as null. The pointer
// leads into the object and must not outlive it.
const Value* Member(const Object& o, std::string_view key) {
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

// An option of another type, such as 1 or "yes", counts as not given and yields the fallback
// without an error.
bool BoolOption(const Object& options, std::string_view key, bool otherwise) {
  const Value* v = Member(options, key);
  return v && v->IsBool() ? v->AsBool() : otherwise;
}

std::string TextOption(const Object& options, std::string_view key) { return base::json::GetString(options, key); }

// A list as given, any other value as a one-element list, null as the empty list.
Value AsList(const Value* v) {
  // An absent option is treated like null.
  if (!v || v->IsNull()) return Value(Array{});
  if (v->IsArray()) return *v;
  return Value(Array{*v});
}

// One entry of a chooser's option list.
struct optionEntry {
  std::string label;
  std::string value;
};

std::vector<optionEntry> OptionEntries(const Value& list) {
  std::vector<optionEntry> out;
  for (const Value& item : list.AsArray()) {
    if (item.IsObject()) {
      std::string value = item["value"].AsString();
      std::string label = item["label"].AsString();
      // The braces evaluate from left to right, so the label copies value before value is moved
      // away. An entry with value "r" and no label gets the label "r".
      out.push_back({label.empty() ? value : std::move(label), std::move(value)});
    } else {
      // An entry that is no object serves as label and value at once: "A" gives A for both.
      std::string text = base::json::DefaultText(item);
      out.push_back({text, text});
    }
  }
  return out;
}

// Both numbers count from 1. The first option of a form's third field gets "o_003_001"; numbers
// above 999 just make the key longer.
std::string OptionKey(std::size_t field, std::size_t option) {
  return base::Format("o_%03d_%03d", field, option);
}

bool IsChooser(Method m) { return m == Method::kAddSingleSelect || m == Method::kAddMultiSelect; }
bool IsDate(Method m) { return m == Method::kAddDate || m == Method::kAddDateTime; }

bool SameIgnoringCase(std::string_view a, std::string_view b) { return base::ToLowerText(a) == base::ToLowerText(b); }

// The date methods fix their format; an option asking for another one is
// refused, with the way to the other method when that is what it names.
bool CheckDateOptions(Call& call, Method m, const std::string& field, const Object& options) {
  // Returns false with the exception set at the first option that does not fit. A null, a blank
  // text or the method's own format in any letter case passes, and has no further effect, because
  // DeclareField sets the format from the method.
  const bool date = m == Method::kAddDate;
  const std::string_view self = MethodName(m);
  const std::string_view other = MethodName(date ? Method::kAddDateTime : Method::kAddDate);
  const std::string_view fixed = date ? kDateFormat : kDateTimeFormat;
  const std::string_view otherFormat = date ? kDateTimeFormat : kDateFormat;
  for (std::string_view option : {"format", "dateFormat"}) {
    const Value* v = Member(options, option);
    if (!v || v->IsNull()) continue;
    const std::string text(base::TrimSpace(base::json::DefaultText(*v)));
    if (text.empty() || SameIgnoringCase(text, fixed)) continue;
    // Here the text names the format of the sister method, so the message can point to that
    // method.
    if (SameIgnoringCase(text, otherFormat)) {
      call.Throw(base::Format("%s(%q) 不支持 %s: %q：%s 固定为 %s；要使用 %s 请改用 %s（保留原 fdId 即可原地切换字段类型）",
                              self, field, option, text, self, fixed, otherFormat, other));
    } else {
      call.Throw(base::Format("%s(%q) 不支持 %s: %q：日期字段仅支持 %s（addDate）或 %s（addDateTime）", self, field,
                              option, text, kDateFormat, kDateTimeFormat));
    }
    return false;
  }
  return true;
}

// Both date methods give the same type and differ only in the dateFormat setting. The default
// stands for addImage, so a new method needs a case of its own or it declares an image field.
std::string_view TypeOf(Method m) {
  switch (m) {
    case Method::kAddString: return kTypeString;
    case Method::kAddText: return kTypeText;
    case Method::kAddSingleSelect: return kTypeSingleChoice;
    case Method::kAddMultiSelect: return kTypeMultiChoice;
    case Method::kAddNumber: return kTypeNumber;
    case Method::kAddDate:
    case Method::kAddDateTime: return kTypeDateTime;
    default: return kTypeImage;
  }
}

}  // namespace

// Reads the arguments, builds a field and appends it to the adder's list. The conversions come
// first because they can run script code and fail; each failure has already set the exception, so
// the function just returns undefined and adds nothing.
jsc::ValueRef DeclareField(Call& call, Method m, const fieldAdder& adder) {
  const std::string_view method = MethodName(m);
  auto name = ToText(call, call.Arg(0));
  if (!name) return call.run.Undefined();
  // Choosers take their option list as the second argument, which moves the options object to the
  // third. A missing or non-object argument gives empty options, and the defaults below apply.
  auto options = ToOptions(call, call.Arg(IsChooser(m) ? 2 : 1), method);
  if (!options) return call.run.Undefined();
  std::optional<Value> optionList;
  if (IsChooser(m)) {
    optionList = ToPlainData(call, call.Arg(1), method);
    if (!optionList) return call.run.Undefined();
  }
  if (IsDate(m) && !CheckDateOptions(call, m, *name, *options)) return call.run.Undefined();

  FieldSpec f;
  f.Name = std::move(*name);
  f.Type = TypeOf(m);
  f.Description = TextOption(*options, "description");
  // Kept apart from the text, so that a description given as empty differs from one not given.
  f.DescriptionSet = Member(*options, "description") != nullptr;
  f.FdID = TextOption(*options, "fdId");
  f.KeyID = TextOption(*options, "keyId");
  f.AllowEmptyOptions = BoolOption(*options, "allowEmptyOptions", false);
  f.AllowReservedName = BoolOption(*options, "allowReservedName", false);

  Object& s = f.Settings;
  s["required"] = BoolOption(*options, "required", false);
  s["editable"] = BoolOption(*options, "editable", true);
  s["visible"] = BoolOption(*options, "visible", true);
  // Stored as a list whatever the script wrote: "x" becomes ["x"], and no default becomes [].
  s["defaultValue"] = AsList(Member(*options, "defaultValue"));

  switch (m) {
    case Method::kAddNumber:
      if (std::string format = TextOption(*options, "format"); !format.empty())
        s["format"] = base::ToUpperText(format);
      // Digits and range are stored only when given, without judging their values; a single range
      // value is wrapped in a list.
      if (const Value* digits = Member(*options, "digits")) s["digits"] = *digits;
      if (const Value* range = Member(*options, "range")) s["range"] = AsList(range);
      break;
    case Method::kAddDate: s["dateFormat"] = kDateFormat; break;
    case Method::kAddDateTime: s["dateFormat"] = kDateTimeFormat; break;
    case Method::kAddImage: {
      const Value* count = Member(*options, "maxCount");
      const Value* size = Member(*options, "maxSizePerImage");
      // The fallback applies only to an absent option. A null given by the script is stored as
      // null.
      s["maxCount"] = count ? *count : Value::Integer(1);
      s["maxSizePerImage"] = size ? *size : Value::Integer(5);
      break;
    }
    case Method::kAddSingleSelect:
    case Method::kAddMultiSelect: {
      std::string style = m == Method::kAddSingleSelect ? "SELECT" : "CHECKBOX";
      // Both spellings are accepted. When both are given and not empty, styleType wins because it
      // is read last.
      for (std::string_view key : {"style", "styleType"})
        if (std::string given = TextOption(*options, key); !given.empty()) style = base::ToUpperText(given);
      s["styleType"] = style;
      s["fromForm"] = true;
      s["showDefaultOptions"] = true;
      // The position the field takes now: the options argument may have run
      // script code that declared other fields first.
      const std::size_t position = adder.Fields().size() + 1;
      Array list;
      std::size_t i = 0;
      for (optionEntry& e : OptionEntries(*optionList))
        list.push_back(Value(Object{{"label", std::move(e.label)},
                                    {"value", std::move(e.value)},
                                    {"key", OptionKey(position, ++i)}}));
      s["options"] = std::move(list);
      break;
    }
    default: break;
  }
  // The field joins the list only now, after every early return, so a refused call leaves the list
  // as it was.
  adder.Fields().push_back(std::move(f));
  // Returning the builder or sub-table object lets the script chain the next call.
  return adder.Object();
}

}  // namespace formdsl::detail
