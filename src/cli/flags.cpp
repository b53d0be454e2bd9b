/*
 * Defines typed flags and turns command-line words into their values. FlagSet builds each Flag
 * with its default, the text that shows the default, and an optional target variable. FlagParser
 * walks the words, finds the flag by name or letter and hands the text to Flag::Set, which
 * converts it, marks the flag as changed and copies the value to the target. Bad input comes back
 * as an error result, with the flags set before it keeping their new values, while defining a flag
 * twice in one set aborts the process.
 */
#include "cli/flags.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "base/fmt.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace cli {
namespace {

base::Result<bool> ParseBool(std::string_view s) {
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"})
    if (s == t) return true;
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"})
    if (s == f) return false;
  return base::Fail(base::NewError("not a boolean"));
}

// A decimal or exponent number, "inf" or "nan" (any case, signed); the
// whole text must be the number.
base::Result<double> ParseFloat(std::string_view s) {
  std::string_view text = s;
  // std::from_chars takes a minus but no plus, so the plus is removed by hand. A second sign has
  // to be refused here, or "+-5" would be read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return base::Fail(base::NewError("not a number"));
  }
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) return base::Fail(base::NewError("value out of range"));
  // The end check rejects trailing text: "1.5x" stops at the x. Empty text fails through `ec`.
  if (ec != std::errc() || end != text.data() + text.size()) return base::Fail(base::NewError("not a number"));
  return v;
}

// Writes values in the form ParseCSVRecord reads, quoting a field only for a comma, quote, line
// break or leading blank. The values `a,b` and `c` give `"a,b",c`; a quote inside a field is
// doubled.
std::string JoinCSV(const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    const std::string& v = values[i];
    if (v.find_first_of(",\"\r\n") == std::string::npos && (v.empty() || (v.front() != ' ' && v.front() != '\t'))) {
      out += v;
      continue;
    }
    out += '"';
    for (char c : v) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::string DisplayName(const Flag& f) {
  if (f.Shorthand().empty()) return "--" + f.Name();
  return "-" + f.Shorthand() + ", --" + f.Name();
}

}  // namespace

// Splits the first record of `text` into fields and ignores what follows an unquoted line break.
// Empty text gives no fields, while "a," gives "a" and an empty one. Columns in errors count bytes
// from 1.
base::Result<std::vector<std::string>> ParseCSVRecord(std::string_view text) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  std::size_t i = 0;
  const std::size_t n = text.size();
  int column = 1;
  while (true) {
    std::string field;
    if (i < n && text[i] == '"') {
      ++i;
      while (true) {
        // An unclosed quote is reported at the start of its field, not at the end of the text:
        // `a,"b` gives column 3.
        if (i >= n) return base::Fail(base::Errorf("parse error at column %d: extraneous or missing \" in quoted field", column));
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
      // Only a comma, a line break or the end may follow the closing quote; `"a"b` fails at column
      // 4.
      if (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
        return base::Fail(base::Errorf("parse error at column %d: extraneous or missing \" in quoted field",
                                       static_cast<int>(i) + 1));
    } else {
      while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
        if (text[i] == '"')
          return base::Fail(base::Errorf("parse error at column %d: bare \" in non-quoted field", static_cast<int>(i) + 1));
        field += text[i++];
      }
    }
    fields.push_back(std::move(field));
    if (i < n && text[i] == ',') {
      ++i;
      column = static_cast<int>(i) + 1;
      continue;
    }
    break;  // end of text or end of the first record
  }
  return fields;
}

// Converts before it stores, so on failure the value, `changed_` and the target stay as they were.
base::Result<void> Flag::Set(std::string_view text) {
  auto invalid = [&](const base::Error& why) {
    return base::Fail(base::Errorf("invalid argument %q for %q flag: %v", text, DisplayName(*this), why));
  };
  switch (type_) {
    case FlagType::kBool: {
      auto v = ParseBool(text);
      if (!v) return invalid(v.error());
      bool_ = *v;
      break;
    }
    case FlagType::kString:
      string_ = std::string(text);
      break;
    case FlagType::kInt: {
      auto v = base::ParseDecimalInt(text);
      if (!v) return invalid(v.error());
      int_ = *v;
      break;
    }
    case FlagType::kFloat64: {
      auto v = ParseFloat(text);
      if (!v) return invalid(v.error());
      float_ = *v;
      break;
    }
    case FlagType::kStringList: {
      auto v = ParseCSVRecord(text);
      if (!v) return invalid(v.error());
      // The first use replaces the default and later ones append: with default {a}, "b,c" and then
      // "d" leave {b, c, d}.
      if (!changed_) list_.clear();
      list_.insert(list_.end(), v->begin(), v->end());
      break;
    }
    case FlagType::kStringArray:
      // Unlike the string list, the text is not split: "a,b" is one element.
      if (!changed_) list_.clear();
      list_.emplace_back(text);
      break;
  }
  // Set only after the switch, since the list cases read the old value to tell the first use from
  // later ones.
  changed_ = true;
  Store();
  return {};
}

// Each target is optional, and the FlagSet methods fill in only the one that matches the type.
// Targets hold copies, so a later write to the variable does not reach the flag.
void Flag::Store() {
  if (boolTarget_) *boolTarget_ = bool_;
  if (stringTarget_) *stringTarget_ = string_;
  if (intTarget_) *intTarget_ = int_;
  if (floatTarget_) *floatTarget_ = float_;
  if (listTarget_) *listTarget_ = list_;
}

std::string Flag::TypeName() const {
  switch (type_) {
    case FlagType::kBool: return "";
    case FlagType::kString: return "string";
    case FlagType::kInt: return "int";
    case FlagType::kFloat64: return "float64";
    case FlagType::kStringList: return "strings";
    case FlagType::kStringArray: return "stringArray";
  }
  return "";
}

// Fixed when the flag is defined, so it still shows the default after Set. It is empty for false,
// zero, an empty string or an empty list.
std::string Flag::DefaultText() const { return default_; }

// Name and shorthand must both be new to this set. Store writes the default to the target at once,
// replacing what the variable held. The set owns the flag through a pointer, so the returned
// reference stays valid as more flags are added.
Flag& FlagSet::Add(std::unique_ptr<Flag> flag) {
  if (Lookup(flag->Name()) || (!flag->Shorthand().empty() && LookupShorthand(flag->Shorthand()))) {
    std::fprintf(stderr, "flag redefined: %s\n", flag->Name().c_str());
    std::abort();
  }
  flag->Store();
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

Flag& FlagSet::Bool(std::string name, std::string shorthand, bool def, std::string usage, bool* target) {
  auto f = std::make_unique<Flag>(std::move(name), std::move(shorthand), FlagType::kBool, std::move(usage));
  f->bool_ = def;
  f->default_ = def ? "true" : "";
  f->boolTarget_ = target;
  return Add(std::move(f));
}

Flag& FlagSet::String(std::string name, std::string shorthand, std::string def, std::string usage,
                      std::string* target) {
  auto f = std::make_unique<Flag>(std::move(name), std::move(shorthand), FlagType::kString, std::move(usage));
  // The text has to be made before `def` is moved from on the next line.
  f->default_ = def.empty() ? "" : base::Quote(def);
  f->string_ = std::move(def);
  f->stringTarget_ = target;
  return Add(std::move(f));
}

Flag& FlagSet::Int(std::string name, std::string shorthand, std::int64_t def, std::string usage,
                   std::int64_t* target) {
  auto f = std::make_unique<Flag>(std::move(name), std::move(shorthand), FlagType::kInt, std::move(usage));
  f->int_ = def;
  f->default_ = def == 0 ? "" : std::to_string(def);
  f->intTarget_ = target;
  return Add(std::move(f));
}

Flag& FlagSet::Float64(std::string name, std::string shorthand, double def, std::string usage, double* target) {
  auto f = std::make_unique<Flag>(std::move(name), std::move(shorthand), FlagType::kFloat64, std::move(usage));
  f->float_ = def;
  f->default_ = def == 0 ? "" : base::FormatFloatShortest(def);
  f->floatTarget_ = target;
  return Add(std::move(f));
}

Flag& FlagSet::StringList(std::string name, std::string shorthand, std::vector<std::string> def, std::string usage,
                          std::vector<std::string>* target) {
  auto f = std::make_unique<Flag>(std::move(name), std::move(shorthand), FlagType::kStringList, std::move(usage));
  f->default_ = def.empty() ? "" : "[" + JoinCSV(def) + "]";
  f->list_ = std::move(def);
  f->listTarget_ = target;
  return Add(std::move(f));
}

Flag& FlagSet::StringArray(std::string name, std::string shorthand, std::vector<std::string> def,
                           std::string usage, std::vector<std::string>* target) {
  auto f = std::make_unique<Flag>(std::move(name), std::move(shorthand), FlagType::kStringArray, std::move(usage));
  f->default_ = def.empty() ? "" : "[" + JoinCSV(def) + "]";
  f->list_ = std::move(def);
  f->listTarget_ = target;
  return Add(std::move(f));
}

Flag* FlagSet::Lookup(std::string_view name) const {
  for (auto& f : flags_)
    if (f->Name() == name) return f.get();
  return nullptr;
}

Flag* FlagSet::LookupShorthand(std::string_view shorthand) const {
  // Without this check an empty query would match the first flag that has no shorthand.
  if (shorthand.empty()) return nullptr;
  for (auto& f : flags_)
    if (f->Shorthand() == shorthand) return f.get();
  return nullptr;
}

Flag* FlagParser::Find(std::string_view name) const {
  for (Flag* f : flags_)
    if (f->Name() == name) return f;
  return nullptr;
}

Flag* FlagParser::FindShorthand(char c) const {
  for (Flag* f : flags_)
    if (f->Shorthand().size() == 1 && f->Shorthand()[0] == c) return f;
  return nullptr;
}

// Flags and positional arguments may be mixed, and everything after "--" is positional: with a
// bool `v`, {"a", "-v", "--", "-x"} returns {"a", "-x"}. A lone "-" and an empty word are
// positional too.
base::Result<std::vector<std::string>> FlagParser::Parse(const std::vector<std::string>& args) const {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
      continue;
    }
    // `i` goes by reference, so a flag that takes the next word as its value moves the loop past
    // it.
    auto r = a[1] == '-' ? ParseLong(a, args, i) : ParseShort(a, args, i);
    if (!r) return base::Fail(r.error());
  }
  return positional;
}

base::Result<void> FlagParser::ParseLong(std::string_view arg, const std::vector<std::string>& args,
                                         std::size_t& i) const {
  std::string_view body = arg.substr(2);
  if (body.empty() || body[0] == '-' || body[0] == '=')
    return base::Fail(base::Errorf("bad flag syntax: %s", arg));
  // Splits at the first "=", so "--out=a=b" gives `out` the value "a=b", and "--out=" sets an
  // empty text.
  std::size_t eq = body.find('=');
  std::string_view name = body.substr(0, eq);
  Flag* f = Find(name);
  if (!f) return base::Fail(base::Errorf("unknown flag: --%s", name));
  if (eq != std::string_view::npos) return f->Set(body.substr(eq + 1));
  // A bool never takes the next word: in "--verbose false" the "false" stays positional.
  if (f->Type() == FlagType::kBool) return f->Set("true");
  if (i + 1 >= args.size()) return base::Fail(base::Errorf("flag needs an argument: %s", arg));
  // The next word is taken as it stands, even if it starts with "-".
  return f->Set(args[++i]);
}

// Reads letters from left to right until one takes a value. With a bool `v` and an int `n`, "-vn5"
// sets v to true and n to 5; "-vn 5" does the same with the next word.
base::Result<void> FlagParser::ParseShort(std::string_view arg, const std::vector<std::string>& args,
                                          std::size_t& i) const {
  std::string_view letters = arg.substr(1);
  for (std::size_t k = 0; k < letters.size(); ++k) {
    const char c = letters[k];
    Flag* f = FindShorthand(c);
    if (!f) {
      // Decodes the whole character, so the message does not show a single byte of a multi-byte
      // one.
      const base::DecodedRune r = base::DecodeRune(letters, k);
      return base::Fail(base::Errorf("unknown shorthand flag: '%s' in %s", letters.substr(k, r.size), arg));
    }
    std::string_view rest = letters.substr(k + 1);
    // Comes before the bool case, so that "-v=false" works.
    if (!rest.empty() && rest[0] == '=') return f->Set(rest.substr(1));
    if (f->Type() == FlagType::kBool) {
      if (auto r = f->Set("true"); !r) return r;
      continue;
    }
    if (!rest.empty()) return f->Set(rest);
    if (i + 1 >= args.size())
      return base::Fail(base::Errorf("flag needs an argument: '%s' in %s", std::string(1, c), arg));
    return f->Set(args[++i]);
  }
  return {};
}

}  // namespace cli
