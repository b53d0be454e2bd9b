/*
 * Walks a declared form from the top down and gathers problems in one flat list instead of
 * stopping at the first. Validate tests the form's own members, then takes each field through
 * CheckCommon and on to the rules of its type, and looks at the primary keys last. The per-type
 * functions return their own lists, which Append moves into the caller's, so messages keep the
 * order of the walk. Paths are built on the way down, each level adding to the text it was given.
 * ToError finally turns the list into a result.
 */
#include "formdsl/validate.h"

#include <cmath>
#include <set>

#include "base/fmt.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace formdsl {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

using Problems = std::vector<ValidationError>;

void Add(Problems& out, std::string path, std::string message) {
  out.push_back({std::move(path), std::move(message)});
}

// Takes the list by value so that its elements can be moved out; their order is kept.
void Append(Problems& out, Problems more) {
  for (ValidationError& e : more) out.push_back(std::move(e));
}

// Expects a finite number, since an infinity equals its own truncation and would pass. Callers get
// theirs from numberAsFloat, which lets only finite ones through. 2.0 is whole, 2.5 is not.
bool IsWhole(double d) { return d == std::trunc(d); }

std::string StringSetting(const Object& settings, std::string_view key) {
  return base::json::GetString(settings, key);
}

// A settings member, or null when absent.
const Value* Member(const Object& settings, std::string_view key) {
  // A member that is present but holds null still yields a pointer; only a missing key gives
  // nullptr. The pointer refers into `settings` and must not outlive it.
  auto it = settings.find(key);
  return it == settings.end() ? nullptr : &it->second;
}

// The rules one field list shares at both levels: fdId, repeated key IDs,
// the name and repeated names.
struct ListState {
  std::set<std::string, std::less<>> keyIDs;
  std::set<std::string, std::less<>> names;
};

// Checks one field against those before it in the same list and then records it in `seen`, so of
// two equal fields the later one gets the message. A caller keeps one ListState per list and
// passes the fields in order.
void CheckCommon(Problems& out, const std::string& path, const FieldSpec& f, ListState& seen) {
  if (!f.FdID.empty()) Add(out, path + ".fdId", "fdId 选项仅在 form update 时可用（fdId 由后端创建时生成）");
  if (!f.KeyID.empty()) {
    // Key IDs are compared exactly as written, whereas names below are trimmed first: the names
    // "a" and " a" collide, the same two key IDs do not.
    if (seen.keyIDs.contains(f.KeyID)) Add(out, path + ".keyId", "keyId 重复: " + f.KeyID);
    seen.keyIDs.insert(f.KeyID);
  }
  std::string name(base::TrimSpace(f.Name));
  if (name.empty()) Add(out, path + ".name", "字段名不能为空");
  // AllowReservedName lifts this rule alone; a reserved name that is let through can still be
  // reported as repeated.
  if (reservedFieldNames.contains(name) && !f.AllowReservedName)
    Add(out, path + ".name", "字段名与系统保留名重名（确需保真沿用源列名时加 allowReservedName: true 显式放行）");
  if (!name.empty()) {
    if (seen.names.contains(name)) Add(out, path + ".name", "字段名重复: " + name);
    seen.names.insert(name);
  }
}

// A valid calendar date, and time of day, in exactly the layout.
bool Digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool IsDateText(std::string_view s, bool withTime) {
  const std::size_t want = withTime ? kDateTimeFormat.size() : kDateFormat.size();
  // The length test has to come first, because everything after it indexes `s` at fixed positions.
  if (s.size() != want || s[4] != '-' || s[7] != '-') return false;
  int y, m, d;
  if (!Digits(s, 0, 4, y) || !Digits(s, 5, 2, m) || !Digits(s, 8, 2, d)) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be known to lie in 1 to 12 before it indexes kDays on the next line.
  if (m < 1 || m > 12 || d < 1) return false;
  // February gains a day in leap years: for 2024-02-30 the limit is 28 + 1 = 29, so day 30 is
  // refused, as is 2023-02-29 with a limit of 28.
  if (d > kDays[m - 1] + (m == 2 && IsLeapYear(y) ? 1 : 0)) return false;
  if (!withTime) return true;
  if (s[10] != ' ' || s[13] != ':' || s[16] != ':') return false;
  int hh, mm, ss;
  if (!Digits(s, 11, 2, hh) || !Digits(s, 14, 2, mm) || !Digits(s, 17, 2, ss)) return false;
  // Only upper limits are needed, since Digits yields no negative numbers. 24:00:00 and a leap
  // second such as 23:59:60 are refused.
  return hh < 24 && mm < 60 && ss < 60;
}

}  // namespace

std::string ValidationError::Error() const { return Path.empty() ? Message : Path + ": " + Message; }

std::string ValidationErrors::Error() const {
  std::string out;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) out += "; ";
    out += items_[i].Error();
  }
  return out;
}

base::Result<void> ToError(std::vector<ValidationError> items) {
  if (items.empty()) return {};
  return base::Fail(base::Error(std::make_shared<ValidationErrors>(std::move(items))));
}

std::optional<double> numberAsFloat(const Value& v) {
  if (!v.IsNumber()) return std::nullopt;
  const double d = v.AsNumber();
  // NaN has to be stopped here: it compares false with everything, so it would slip through tests
  // such as `*v < lo || *v > hi`.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

base::Result<void> Validate(const FormSpec* form) {
  Problems out;
  // Without a form there is nothing to walk, so this problem stands alone, with an empty path.
  if (!form) {
    Add(out, "", "未注册表单，请调用 registerForm(form.build())");
    return ToError(std::move(out));
  }
  // Both name rules work on the trimmed text, so surrounding blanks neither fill an empty name nor
  // count towards the limit. The limit counts characters rather than bytes; a Chinese character
  // usually takes three bytes in UTF-8.
  const std::string_view name = base::TrimSpace(form->Name);
  if (name.empty())
    Add(out, "name", "表单名不能为空");
  else if (base::RuneCount(name) > kMaxFormNameRunes)
    Add(out, "name", "表单名不能超过 50 个字符");
  if (form->Fields.empty()) Add(out, "fields", "至少需要 1 个基础控件");
  if (!form->Removes.empty()) Add(out, "removes", "removeField 仅在 form update 时可用");

  // Covers the top level only. Each sub-table starts its own state, so a sub-field may share a
  // name with a field of the form.
  ListState seen;
  for (std::size_t i = 0; i < form->Fields.size(); ++i) {
    const FieldSpec& f = form->Fields[i];
    const std::string path = base::Format("fields[%d]", i);
    // A kept field gets this one message and skips CheckCommon, so its name and key ID do not
    // enter `seen` and cannot make a later field look repeated.
    if (f.Keep) {
      Add(out, path, "keepField 仅在 form update 时可用");
      continue;
    }
    CheckCommon(out, path, f, seen);
    if (f.Type == kTypeTable)
      Append(out, validateSubTableField(path, f));
    else if (basicFieldTypes.contains(f.Type))
      Append(out, validateField(path, f));
    else
      Add(out, path + ".type", "仅支持基础控件与 TABLE 子表，不支持: " + f.Type);
  }

  // The views point into form->PrimaryKeys, which stays unchanged while the set lives.
  std::set<std::string_view> keys;
  for (const std::string& key : form->PrimaryKeys) {
    // A repeated key is not looked up again: for an unknown key listed twice, the first entry is
    // reported as missing and the second as repeated.
    if (!keys.insert(key).second) {
      Add(out, "primaryKeys", "主键字段重复: " + key);
      continue;
    }
    const FieldSpec* field = FindPrimaryKeyField(*form, key);
    if (!field) {
      Add(out, "primaryKeys", "主键字段不存在: " + key);
      continue;
    }
    const std::string& type = field->Type;
    if (type == kTypeText || type == kTypeTable || type == kTypeImage)
      Add(out, "primaryKeys", "不允许 " + type + " 字段作为主键: " + key);
  }
  return ToError(std::move(out));
}

// Picks the rules by type and does not judge the type itself; an unlisted one yields an empty
// list. Both callers here test the type against basicFieldTypes beforehand.
std::vector<ValidationError> validateField(std::string_view path, const FieldSpec& field) {
  const std::string p(path);
  if (field.Type == kTypeNumber) return validateNumber(p, field.Settings);
  if (field.Type == kTypeDateTime) return validateDate(p, field.Settings);
  if (field.Type == kTypeImage) return validateImage(p, field.Settings);
  if (field.Type == kTypeSingleChoice) return validateChooser(p, false, field);
  if (field.Type == kTypeMultiChoice) return validateChooser(p, true, field);
  return {};
}

std::vector<ValidationError> validateSubTableField(std::string_view path, const FieldSpec& table) {
  Problems out;
  const std::string p(path);
  if (table.SubFields.empty()) {
    Add(out, p + ".subFields", "TABLE 子表至少需要 1 个基础控件");
    return out;
  }
  ListState seen;
  for (std::size_t j = 0; j < table.SubFields.size(); ++j) {
    const FieldSpec& f = table.SubFields[j];
    // Extends the table's own path, giving for example "fields[2].subFields[0]".
    const std::string sp = base::Format("%s.subFields[%d]", p, j);
    if (f.Keep) {
      Add(out, sp, "keepField 不能用于子表");
      continue;
    }
    CheckCommon(out, sp, f, seen);
    if (basicFieldTypes.contains(f.Type))
      Append(out, validateField(sp, f));
    else
      Add(out, sp + ".type", "子表仅支持基础控件，不支持: " + f.Type);
  }
  return out;
}

std::vector<ValidationError> validateChooser(std::string_view path, bool multiple, const FieldSpec& field) {
  Problems out;
  const std::string p(path);
  const Object& settings = field.Settings;
  const Array* options = base::json::GetArray(settings, "options");
  // Absent and empty options are treated alike. Returning here keeps the defaults from being
  // reported as well for not being among options that do not exist. With AllowEmptyOptions the
  // checks go on against an empty set, so any default given is then reported.
  if ((!options || options->empty()) && !field.AllowEmptyOptions) {
    Add(out, p + ".settings.options", "选项不能为空（确需空选项时加 allowEmptyOptions: true 显式放行）");
    return out;
  }
  std::set<std::string, std::less<>> values;
  if (options) {
    for (std::size_t k = 0; k < options->size(); ++k) {
      const Value& option = (*options)[k];
      if (!option.IsObject()) {
        Add(out, base::Format("%s.settings.options[%d]", p, k), "选项必须是对象");
        continue;
      }
      const std::string v(base::TrimSpace(base::json::DefaultText(option["value"])));
      const std::string vp = base::Format("%s.settings.options[%d].value", p, k);
      if (v.empty())
        Add(out, vp, "选项值不能为空");
      else if (values.contains(v))
        Add(out, vp, "选项值重复: " + v);
      // Empty values are recorded too, so a default of "" beside an empty option adds no further
      // message.
      values.insert(v);
    }
  }

  const std::string style = StringSetting(settings, "styleType");
  if (multiple && style != "CHECKBOX" && style != "SELECT")
    Add(out, p + ".settings.styleType", "多选样式仅支持 CHECKBOX 或 SELECT");
  if (!multiple && style != "RADIO" && style != "SELECT")
    Add(out, p + ".settings.styleType", "单选样式仅支持 RADIO 或 SELECT");

  const Array* defaults = base::json::GetArray(settings, "defaultValue");
  // A chooser needs the list even when nothing is preselected; an empty one passes. Numbers and
  // dates may leave it out.
  if (!defaults) {
    Add(out, p + ".settings.defaultValue", "defaultValue 必须是数组");
    return out;
  }
  if (!multiple && defaults->size() > 1) Add(out, p + ".settings.defaultValue", "单选默认值只能有一个");
  for (const Value& d : *defaults) {
    const std::string text = base::json::DefaultText(d);
    if (!values.contains(text)) Add(out, p + ".settings.defaultValue", "默认值不在选项中: " + text);
  }
  return out;
}

std::vector<ValidationError> validateNumber(std::string_view path, const Object& settings) {
  Problems out;
  const std::string p(path);
  const std::string format = StringSetting(settings, "format");
  if (!format.empty() && format != "INT" && format != "DOUBLE")
    Add(out, p + ".settings.format", "数字 format 仅支持 INT 或 DOUBLE");
  // An empty format is accepted above, but `digits` requires DOUBLE to be spelled out. The two
  // tests are independent: INT with digits -1 gives two messages.
  if (const Value* digits = Member(settings, "digits")) {
    if (format != "DOUBLE") Add(out, p + ".settings.digits", "digits 只允许 DOUBLE 使用");
    if (auto d = numberAsFloat(*digits); d && (*d < 0 || !IsWhole(*d)))
      Add(out, p + ".settings.digits", "digits 必须是非负整数");
  }

  const Array* range = base::json::GetArray(settings, "range");
  // Only a list of exactly two entries sets bounds. An empty or one-entry range is accepted and
  // limits nothing.
  const bool bounded = range && range->size() == 2;
  if (range && range->size() > 2) {
    Add(out, p + ".settings.range", "range 最多两个值");
  } else if (bounded) {
    auto lo = numberAsFloat((*range)[0]);
    auto hi = numberAsFloat((*range)[1]);
    // The first failing test wins, so a range gets at most one message. Equal bounds such as [3,
    // 3] pass.
    if (!lo || !hi)
      Add(out, p + ".settings.range", "range 必须是数字");
    else if (*lo > *hi)
      Add(out, p + ".settings.range", "range 下界不能大于上界");
    else if (format == "INT" && (!IsWhole(*lo) || !IsWhole(*hi)))
      Add(out, p + ".settings.range", "INT range 必须是整数");
  }

  if (const Array* defaults = base::json::GetArray(settings, "defaultValue")) {
    for (const Value& d : *defaults) {
      // Each default also gets at most one message. Both bounds are inclusive: with range [1, 10],
      // 10 passes and 11 is reported.
      auto v = numberAsFloat(d);
      if (!v) {
        Add(out, p + ".settings.defaultValue", "数字默认值必须是数字");
      } else if (format == "INT" && !IsWhole(*v)) {
        Add(out, p + ".settings.defaultValue", "INT 默认值必须是整数");
      } else if (bounded) {
        // A bound that is no number counts as 0 here.
        const double lo = numberAsFloat((*range)[0]).value_or(0);
        const double hi = numberAsFloat((*range)[1]).value_or(0);
        if (*v < lo || *v > hi) Add(out, p + ".settings.defaultValue", "数字默认值必须落在 range 内");
      }
    }
  }
  return out;
}

std::vector<ValidationError> validateDate(std::string_view path, const Object& settings) {
  Problems out;
  const std::string p(path);
  const std::string format = StringSetting(settings, "dateFormat");
  // The format decides which layout the defaults must follow, so an unsupported one ends the check
  // before they are read.
  if (format != kDateFormat && format != kDateTimeFormat) {
    Add(out, p + ".settings.dateFormat", "日期格式不支持: " + format);
    return out;
  }
  if (const Array* defaults = base::json::GetArray(settings, "defaultValue")) {
    for (const Value& d : *defaults) {
      const std::string text = base::json::DefaultText(d);
      if (!IsDateText(text, format == kDateTimeFormat))
        Add(out, p + ".settings.defaultValue", "日期默认值格式错误: " + text);
    }
  }
  return out;
}

std::vector<ValidationError> validateImage(std::string_view path, const Object& settings) {
  Problems out;
  const std::string p(path);
  const Value* count = Member(settings, "maxCount");
  // A missing member and one that is not a number both end up as no value and share the message
  // for one that is too small. The limits differ: a maxCount of 0.5 fails, while a maxSizePerImage
  // of 0.5 passes.
  auto n = count ? numberAsFloat(*count) : std::nullopt;
  if (!n || *n < 1) Add(out, p + ".settings.maxCount", "maxCount 必须大于等于 1");
  const Value* size = Member(settings, "maxSizePerImage");
  auto limit = size ? numberAsFloat(*size) : std::nullopt;
  if (!limit || *limit <= 0) Add(out, p + ".settings.maxSizePerImage", "maxSizePerImage 必须大于 0");
  return out;
}

}  // namespace formdsl
