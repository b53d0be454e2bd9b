/*
 * Turns the JSON of an online form into the text of a form script. ExportJS writes the explanatory
 * header and the createForm call, then appends one chained call per widget from exportFieldCall,
 * and ends with the registration. A field call carries only what differs from the defaults that
 * DeclareField applies when the script runs, so the two have to change together. Texts of the form
 * are quoted or escaped before they enter the script.
 */
#include "formdsl/export.h"

#include <cstdio>

#include "base/fmt.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "formdsl/model.h"

namespace formdsl {

using base::json::Array;
using base::json::Object;
using base::json::Value;

namespace {

// A JSON string, which is also a JavaScript string literal: "<" ">" "&",
// U+2028 and U+2029 escaped, invalid UTF-8 as U+FFFD.
std::string jsString(std::string_view s) {
  std::string out;
  base::json::AppendQuoted(out, s, true);
  return out;
}

// A text written into a "//" comment. The server's texts (names, types) may
// hold line terminators or control characters, and one of them would end
// the comment and turn the rest of the line into script code: those are
// written as escapes (\n, \x01, \u2028), invalid UTF-8 as U+FFFD, the rest
// as it is.
std::string commentText(std::string_view s) {
  // Backslashes are copied unchanged, so a text that already holds \n looks the same as an escaped
  // line feed: the result is for reading, not for decoding.
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    // Works on runes, not bytes, because U+2028 and the controls from U+0080 on take several bytes
    // in UTF-8.
    const base::DecodedRune d = base::DecodeRune(s, i);
    const char32_t r = d.valid ? d.rune : base::kReplacementRune;
    i += d.size;
    char buf[16];
    if (r == '\n') {
      out += "\\n";
    } else if (r == '\r') {
      out += "\\r";
    } else if (r == '\t') {
      out += "\\t";
    } else if (r < 0x20 || r == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(r));
      out += buf;
    } else if ((r >= 0x80 && r <= 0x9F) || r == 0x2028 || r == 0x2029) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
      out += buf;
    } else {
      base::AppendRune(out, r);
    }
  }
  return out;
}

// Compact JSON of a value, or the JSON string of its text when JSON cannot
// hold it (NaN, infinity).
std::string jsValue(const Value& v) {
  std::string out;
  base::json::Writer w(out, {.indent = false, .escapeHTML = true});
  w.Write(v);
  // When the writer failed, out may hold part of a value and is dropped in favour of the quoted
  // text.
  return w.Ok() ? out : jsString(base::json::DefaultText(v));
}

// A single default value: nothing for none, the element itself for one
// (nothing when it is null), the whole list for more.
void putSingleDefault(Object& options, const Object& settings) {
  // The form stores a default as a list even for a field with one value. ["x"] is written as "x",
  // and DeclareField wraps it into ["x"] again; [null] is left out, which reads back as the empty
  // list.
  const Array* defaults = base::json::GetArray(settings, "defaultValue");
  if (!defaults || defaults->empty()) return;
  if (defaults->size() > 1) {
    options["defaultValue"] = Value(*defaults);
  } else if (!(*defaults)[0].IsNull()) {
    options["defaultValue"] = (*defaults)[0];
  }
}

const Value& setting(const Object& settings, std::string_view key) {
  // A static value lets the function return a reference for a missing key too, so callers can test
  // its type without a separate lookup.
  static const Value kAbsent;
  auto it = settings.find(key);
  return it == settings.end() ? kAbsent : it->second;
}

void putIfPresent(Object& options, const Object& settings, std::string_view key) {
  // A null is copied as well; only a missing key is left out.
  if (auto it = settings.find(key); it != settings.end()) options[std::string(key)] = it->second;
}

// Writes a single or multiple choice field, whose call takes the option list between the name and
// the options object. The options come by value because more members are added here.
std::string chooserCall(std::string_view method, const std::string& name, const Object& settings, Object options) {
  std::vector<std::string> items;
  if (const Array* list = base::json::GetArray(settings, "options")) {
    for (const Value& option : *list) {
      if (!option.IsObject()) continue;
      const std::string value = valueText(option["value"]);
      const std::string label = valueText(option["label"]);
      // A label that adds nothing is dropped: value "A" with label "A" becomes the plain "A",
      // which OptionEntries reads back as both. Label "Red" with value "r" needs the object form.
      if (label.empty() || label == value)
        items.push_back(jsString(value));
      else
        items.push_back(base::Format("{ label: %s, value: %s }", jsString(label), jsString(value)));
    }
  }
  // Without a usable option the call would hold an empty list, so it states that this is intended;
  // DeclareField passes the flag on in the field's spec.
  if (items.empty()) options["allowEmptyOptions"] = Value(true);
  if (std::string style = valueText(setting(settings, "styleType")); !style.empty())
    options["style"] = Value(std::move(style));
  // Unlike putSingleDefault, a chooser keeps its default as a list even when it has one element.
  if (const Array* defaults = base::json::GetArray(settings, "defaultValue"); defaults && !defaults->empty())
    options["defaultValue"] = Value(*defaults);
  return base::Format(".%s(%s, [%s], %s)", method, jsString(name), base::Join(items, ", "), jsObject(options));
}

}  // namespace

std::string jsObject(const Object& o) {
  if (o.empty()) return "{}";
  std::string out = "{ ";
  bool first = true;
  for (const auto& [key, value] : o) {
    if (!first) out += ", ";
    first = false;
    // The key goes out unquoted, so it must be a valid JavaScript name. The callers here use fixed
    // option names; keys nested inside a value are quoted by jsValue.
    out += key;
    out += ": ";
    out += jsValue(value);
  }
  return out + " }";
}

// Expects a widget that is an object, as ExportJS ensures. A placeholder result ends in a line
// comment, so whatever follows it must start on a new line.
std::string exportFieldCall(const Value& widget) {
  const std::string name = valueText(widget["name"]);
  const std::string type = valueText(widget["type"]);
  const std::string fdID = valueText(widget["fdId"]);
  const Object& settings = widget["settings"].AsObject();

  if (!basicFieldTypes.contains(type))
    return base::Format(".keepField(%s) // %s，CLI 暂不支持编辑该控件类型", jsString(name), commentText(type));

  Object options;
  // The fdId ties the call to the existing field even after the script renames it; a widget
  // without one is written without the anchor.
  if (!fdID.empty()) options["fdId"] = Value(fdID);
  if (reservedFieldNames.contains(base::TrimSpace(name))) options["allowReservedName"] = Value(true);
  if (std::string description = valueText(widget["description"]); !base::TrimSpace(description).empty())
    options["description"] = Value(std::move(description));
  // Only departures from the defaults of DeclareField are written: required when true, editable
  // and visible when false. Values that are not booleans are passed over.
  if (const Value& v = setting(settings, "required"); v.IsBool() && v.AsBool()) options["required"] = Value(true);
  for (const char* flag : {"editable", "visible"})
    if (const Value& v = setting(settings, flag); v.IsBool() && !v.AsBool()) options[flag] = Value(false);

  // Refers to options instead of copying it, so members added in the branches below are part of
  // the call.
  const auto call = [&](std::string_view method) {
    return base::Format(".%s(%s, %s)", method, jsString(name), jsObject(options));
  };
  if (type == kTypeString || type == kTypeText) {
    putSingleDefault(options, settings);
    return call(type == kTypeString ? "addString" : "addText");
  }
  if (type == kTypeNumber) {
    if (std::string format = valueText(setting(settings, "format")); !format.empty())
      options["format"] = Value(std::move(format));
    putIfPresent(options, settings, "digits");
    if (const Array* range = base::json::GetArray(settings, "range"); range && !range->empty())
      options["range"] = Value(*range);
    putSingleDefault(options, settings);
    return call("addNumber");
  }
  if (type == kTypeDateTime) {
    const std::string format = valueText(setting(settings, "dateFormat"));
    // addDate and addDateTime each stand for one fixed format. Any other format would be changed
    // by them, so such a field becomes a placeholder.
    if (format != kDateFormat && format != kDateTimeFormat)
      return base::Format(".keepField(%s) // DATE_TIME 格式 %q CLI 暂不支持编辑", jsString(name), format);
    putSingleDefault(options, settings);
    return call(format == kDateFormat ? "addDate" : "addDateTime");
  }
  if (type == kTypeImage) {
    putIfPresent(options, settings, "maxCount");
    putIfPresent(options, settings, "maxSizePerImage");
    return call("addImage");
  }
  // The types tested above have all returned, so whatever else basicFieldTypes holds is taken for
  // a chooser. A type newly added to that set needs its own branch, or it comes out as
  // addMultiSelect.
  return chooserCall(type == kTypeSingleChoice ? "addSingleSelect" : "addMultiSelect", name, settings,
                     std::move(options));
}

std::vector<std::string> exportPrimaryKeyNames(const Value& form) {
  std::vector<std::string> names;
  const Value& settings = form["settings"];
  // A form without a settings object has no key names; that is not an error.
  if (!settings.IsObject()) return names;
  if (const Array* keys = base::json::GetArray(settings.AsObject(), "primaryKeys"))
    for (const Value& key : *keys)
      if (key.IsObject())
        if (std::string name = valueText(key["name"]); !name.empty()) names.push_back(std::move(name));
  return names;
}

base::Result<std::string> ExportJS(const Value& form) {
  const Value& name = form["name"];
  if (!name.IsString() || name.AsString().empty()) return base::Fail(base::NewError("线上表单缺少 name"));
  const Array* definition = base::json::GetArray(form.AsObject(), "definition");
  if (!definition || definition->empty()) return base::Fail(base::NewError("线上表单缺少 definition"));
  // The form's id appears only in the header comment, not in the script's code.
  const std::string fmID = form["fmId"].AsString();

  std::string out = base::Format("// 由 vexods form export 生成：%s (%s)\n", commentText(name.AsString()),
                                 commentText(fmID));
  out += "// 编辑规则：\n";
  out += "// - 改名/改配置：直接修改字段调用，保留 { fdId: ... } 锚点（fdId 是字段身份，改名必须依赖它）\n";
  out += "// - 新增字段：追加不带 fdId 的 add* 调用\n";
  out += "// - 删除字段：换成 removeField(\"字段名\")，执行 update 时需加 --allow-remove-fields（会删除该列已填报数据）\n";
  out += "// - keepField(...) 是 CLI 暂不支持编辑的控件占位，原样保留即可，不要删除\n\n";
  out += base::Format("var form = createForm(%s)", jsString(name.AsString()));
  if (const std::string description = valueText(form["description"]); !base::TrimSpace(description).empty())
    out += base::Format("\n  .setDescription(%s)", jsString(description));
  for (const Value& widget : *definition) {
    // Entries that are not objects are skipped without a trace in the script.
    if (!widget.IsObject()) continue;
    out += "\n  ";
    out += exportFieldCall(widget);
  }
  // After a placeholder the semicolon falls into its line comment. The statement still ends there,
  // because the next code starts with a name on a new line, which makes JavaScript insert the
  // semicolon itself.
  out += ";";
  if (std::vector<std::string> keys = exportPrimaryKeyNames(form); !keys.empty()) {
    std::vector<std::string> shown;
    // These names stand in a line comment, so they are escaped for one rather than quoted.
    for (const std::string& key : keys) shown.push_back(commentText(key));
    out += base::Format(
        "\n// 当前主键: %s（update 时自动沿用并跟随字段改名；仅当需要变更主键时才追加 .setPrimaryKeys([\"字段名\", ...]) 调用）",
        base::Join(shown, ", "));
  }
  out += "\n\nregisterForm(form.build());\n";
  return out;
}

}  // namespace formdsl
