// Shared helpers of the command handlers: decoding server responses,
// printing objects, and the four tabular output forms.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace commands {

// Decodes a response text whose top level must be an object. The literal
// null gives a null value: it reads like an empty object through AsObject()
// and the typed reads, while IsNull() tells it apart from {}.
base::Result<base::json::Value> unwrapJSON(std::string_view text);

// The payload of a decoded response: its "response" member when that is an
// object, otherwise the decoded value itself.
const base::json::Value& payloadOf(const base::json::Value& decoded);

// Two-space indented JSON with "<" ">" "&" escaped, no final line break.
// A value that JSON cannot hold (NaN, infinity) gives its default text form.
std::string prettyJSON(const base::json::Value& v);

struct summaryItem {
  std::string Key;
  std::string Value;
};

struct tabularData {
  std::string Title;
  std::vector<summaryItem> Summary;
  std::vector<std::string> Headers;
  std::vector<std::vector<std::string>> Rows;  // a row may be shorter or longer than Headers
  std::string Footer;
};

inline constexpr std::size_t kMaxColumnWidth = 40;
inline constexpr std::size_t kExpandedRuleWidth = 30;

// Picks the form by the exact `--format` value: "json", "csv", "expanded",
// anything else the aligned table.
std::string renderTable(const tabularData& t, std::string_view format);

std::string renderJSON(const tabularData& t);
std::string renderCSV(const tabularData& t);
std::string renderExpanded(const tabularData& t);
std::string renderAlignedTable(const tabularData& t);

std::size_t runeWidth(std::string_view s);
std::string padRight(std::string_view s, std::size_t width);
// Unchanged when it fits, else the longest leading part that fits in
// width - 1 cells followed by "…".
std::string truncateRune(std::string_view s, std::size_t width);

}  // namespace commands
