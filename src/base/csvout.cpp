/*
 * Appends cells to the caller's string, plain ones whole and quoted ones in runs.
 */
#include "base/csvout.h"

namespace base {

bool CSVNeedsQuotes(std::string_view cell) {
  for (char c : cell)
    if (c == ',' || c == '"' || c == '\n' || c == '\r') return true;
  return false;
}

void AppendCSVCell(std::string& out, std::string_view cell) {
  if (!CSVNeedsQuotes(cell)) {
    out.append(cell);
    return;
  }
  out += '"';
  std::size_t start = 0;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] == '"') {
      // The run ends with the quote itself and the next line adds its twin, so a"b becomes "a""b".
      out.append(cell.substr(start, i + 1 - start));
      out += '"';
      start = i + 1;
    }
  }
  out.append(cell.substr(start));
  out += '"';
}

}  // namespace base
