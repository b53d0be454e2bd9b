// A JSON reader that keeps the exact text of every value, so a file of
// someone else's can be written back with its members untouched: numbers
// digit for digit, strings with their original escapes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace usagestats::rawjson {

enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

struct Node {
  Kind kind = Kind::kNull;
  std::string_view raw;  // the value's text in the parsed document
  bool boolean = false;
  std::string text;  // decoded string (invalid UTF-8 and lone surrogates become U+FFFD)
  // Arrays: items. Objects: items[i] is the value of member names[i].
  std::vector<Node> items;
  std::vector<std::string> names;
  std::vector<std::string_view> rawNames;  // member names as written, quotes included

  // The last member of that name (later duplicates win), or null.
  const Node* Find(std::string_view name) const;
  // A number written as an integer that fits in 64 bits.
  std::optional<std::int64_t> AsInt64() const;
};

// Parses one document; white space may surround it. The nodes point into
// `doc`, which must outlive them.
base::Result<Node> Parse(std::string_view doc);

// Writes a value's raw text with two-space indentation at nesting `depth`,
// keeping every token (strings, numbers, literals) byte for byte.
std::string Reindent(std::string_view raw, int depth);

// A JSON string literal for `s`, with "<", ">" and "&" as \u escapes.
std::string Quote(std::string_view s);

}  // namespace usagestats::rawjson
