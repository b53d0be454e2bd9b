// Writing CSV records: a cell that holds a comma, a double quote, a line
// feed or a carriage return is quoted, with inner quotes doubled.
#pragma once

#include <string>
#include <string_view>

namespace base {

bool CSVNeedsQuotes(std::string_view cell);
void AppendCSVCell(std::string& out, std::string_view cell);
// The cells (any range of texts) joined by commas, then a line feed.
template <class Cells>
void AppendCSVRecord(std::string& out, const Cells& cells) {
  bool first = true;
  for (std::string_view cell : cells) {
    if (!first) out += ',';
    first = false;
    AppendCSVCell(out, cell);
  }
  out += '\n';
}

}  // namespace base
