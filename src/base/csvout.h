// Writing CSV records: a cell that holds a comma, a double quote, a line
// feed or a carriage return is quoted, with inner quotes doubled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

bool CSVNeedsQuotes(std::string_view cell);
void AppendCSVCell(std::string& out, std::string_view cell);
// The cells joined by commas, then a line feed.
void AppendCSVRecord(std::string& out, const std::vector<std::string>& cells);

}  // namespace base
