// Command-line flags: typed values with a name, an optional one-letter
// shorthand and a help text, grouped in the flag sets of a command.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace cli {

enum class FlagType {
  kBool,
  kString,
  kInt,
  kFloat64,
  kStringList,   // each occurrence is one CSV record; occurrences are appended
  kStringArray,  // one value per occurrence, never split
};

class Flag {
 public:
  Flag(std::string name, std::string shorthand, FlagType type, std::string usage)
      : name_(std::move(name)), shorthand_(std::move(shorthand)), type_(type), usage_(std::move(usage)) {}
  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& Shorthand() const { return shorthand_; }
  FlagType Type() const { return type_; }
  const std::string& Usage() const { return usage_; }

  // Whether the command line gave the flag at all (even with an empty value).
  bool Changed() const { return changed_; }

  bool Bool() const { return bool_; }
  const std::string& String() const { return string_; }
  std::int64_t Int() const { return int_; }
  double Float64() const { return float_; }
  const std::vector<std::string>& List() const { return list_; }

  // Applies one occurrence from the command line.
  base::Result<void> Set(std::string_view text);

  // The type word shown in help ("string", "int", "float64", "strings",
  // "stringArray"; empty for a bool).
  std::string TypeName() const;
  // The default value as help shows it, or empty when it is the zero value.
  std::string DefaultText() const;

  // Options; each returns the flag so they chain at definition.
  Flag& Hide() { hidden_ = true; return *this; }
  Flag& Require() { required_ = true; return *this; }
  // Values that shell completion offers for this flag.
  Flag& Choices(std::vector<std::string> values) { choices_ = std::move(values); return *this; }

  bool Hidden() const { return hidden_; }
  bool Required() const { return required_; }
  const std::vector<std::string>& ChoiceList() const { return choices_; }

 private:
  friend class FlagSet;
  void Store();  // copies the value into the bound variable, if any

  std::string name_;
  std::string shorthand_;
  FlagType type_;
  std::string usage_;
  bool changed_ = false;
  bool hidden_ = false;
  bool required_ = false;
  std::vector<std::string> choices_;

  bool bool_ = false;
  std::string string_;
  std::int64_t int_ = 0;
  double float_ = 0;
  std::vector<std::string> list_;
  std::string default_;  // help text of the default

  bool* boolTarget_ = nullptr;
  std::string* stringTarget_ = nullptr;
  std::int64_t* intTarget_ = nullptr;
  double* floatTarget_ = nullptr;
  std::vector<std::string>* listTarget_ = nullptr;
};

// The flags one command defines, in definition order. A definition may bind
// a variable, which then always holds the flag's current value.
class FlagSet {
 public:
  Flag& Bool(std::string name, std::string shorthand, bool def, std::string usage, bool* target = nullptr);
  Flag& String(std::string name, std::string shorthand, std::string def, std::string usage,
               std::string* target = nullptr);
  Flag& Int(std::string name, std::string shorthand, std::int64_t def, std::string usage,
            std::int64_t* target = nullptr);
  Flag& Float64(std::string name, std::string shorthand, double def, std::string usage, double* target = nullptr);
  Flag& StringList(std::string name, std::string shorthand, std::vector<std::string> def, std::string usage,
                   std::vector<std::string>* target = nullptr);
  Flag& StringArray(std::string name, std::string shorthand, std::vector<std::string> def, std::string usage,
                    std::vector<std::string>* target = nullptr);

  Flag* Lookup(std::string_view name) const;
  Flag* LookupShorthand(std::string_view shorthand) const;
  const std::vector<std::unique_ptr<Flag>>& All() const { return flags_; }
  bool Empty() const { return flags_.empty(); }

 private:
  Flag& Add(std::unique_ptr<Flag> flag);
  std::vector<std::unique_ptr<Flag>> flags_;
};

// Splits one CSV record: fields at commas, a field in double quotes may hold
// commas and doubled quotes. An empty text is an empty list.
base::Result<std::vector<std::string>> ParseCSVRecord(std::string_view text);

// The parse of a command line against the flags one command accepts.
class FlagParser {
 public:
  // `flags` in lookup order: a name found first wins.
  explicit FlagParser(std::vector<Flag*> flags) : flags_(std::move(flags)) {}

  Flag* Find(std::string_view name) const;
  Flag* FindShorthand(char c) const;

  // Sets every flag given and returns the positional arguments in order.
  base::Result<std::vector<std::string>> Parse(const std::vector<std::string>& args) const;

 private:
  base::Result<void> ParseLong(std::string_view arg, const std::vector<std::string>& args, std::size_t& i) const;
  base::Result<void> ParseShort(std::string_view arg, const std::vector<std::string>& args, std::size_t& i) const;

  std::vector<Flag*> flags_;
};

}  // namespace cli
