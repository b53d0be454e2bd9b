// The four tabular output forms: the aligned table, CSV, expanded records
// and JSON, with the table's title, summary and footer.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "output/rows.h"

namespace output {

struct summaryItem {
  std::string Key;
  std::string Value;
};

struct tabularData {
  std::string Title;
  std::vector<summaryItem> Summary;
  std::vector<std::string> Headers;
  rowList Rows;  // a row may be shorter or longer than Headers
  std::string Footer;
};

inline constexpr std::size_t kMaxColumnWidth = 40;
inline constexpr std::size_t kExpandedRuleWidth = 30;

// Picks the form by the exact `--format` value: "json", "csv", "expanded",
// anything else the aligned table.
std::string renderTable(const tabularData& t, std::string_view format);
// The same text written to `out` in pieces as it is rendered.
void writeTable(std::ostream& out, const tabularData& t, std::string_view format);

std::string renderJSON(const tabularData& t);
std::string renderCSV(const tabularData& t);
std::string renderExpanded(const tabularData& t);
std::string renderAlignedTable(const tabularData& t);

std::size_t runeWidth(std::string_view s);
std::string padRight(std::string_view s, std::size_t width);
// Unchanged when it fits, else the longest leading part that fits in
// width - 1 cells followed by "…".
std::string truncateRune(std::string_view s, std::size_t width);

}  // namespace output
