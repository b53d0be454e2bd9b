// The table renderer over random cells (valid and invalid UTF-8) and widths:
// every form is produced, the aligned form keeps its column widths, and the
// JSON form decodes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/utf8.h"
#include "base/width.h"
#include "output/table.h"
#include "fuzz_common.h"

namespace {

using output::tabularData;

// Unlike a plain split, a final line feed adds no empty line: "a\nb\n" gives two lines and an
// empty text gives none. Empty lines in the middle are kept.
std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    if (nl == std::string::npos) nl = s.size();
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\n") != std::string_view::npos; }

// Compares the width helpers with DisplayWidth for one cell. The cell may hold line feeds or
// broken UTF-8, and width may be 0.
void CheckWidthHelpers(std::string_view cell, std::size_t width) {
  const std::size_t w = base::DisplayWidth(cell);
  fuzz::Check(output::runeWidth(cell) == w, "runeWidth is the display width");
  const std::string cut = output::truncateRune(cell, width);
  if (w <= width) {
    fuzz::Check(cut == cell, "a cell that fits is kept");
  } else {
    // The ellipsis needs one column itself, so at width 0 a cut cell is still allowed to be 1
    // wide.
    fuzz::Check(base::DisplayWidth(cut) <= (width == 0 ? 1 : width), "a cut cell fits", cut);
    fuzz::Check(cut.ends_with("\xE2\x80\xA6"), "a cut cell ends in an ellipsis", cut);
    // The ellipsis is three bytes in UTF-8. Removing them must leave an exact byte prefix of the
    // cell, and the subtraction relies on the ending checked just before.
    fuzz::Check(cell.starts_with(cut.substr(0, cut.size() - 3)), "a cut cell is a prefix", cut);
  }
  const std::string padded = output::padRight(cell, width);
  fuzz::Check(padded.starts_with(cell), "padding keeps the cell");
  // Padding only adds: a cell 9 wide padded to 5 stays 9 wide, and one 3 wide becomes 5.
  fuzz::Check(base::DisplayWidth(padded) == std::max(w, width), "padding reaches the width");
  std::size_t used = 0;
  const std::size_t n = base::PrefixFittingWidth(cell, width, &used);
  // The prefix can use less than width, as when one column is left and the next character needs
  // two. The reported use must still equal the measured width of those bytes.
  fuzz::Check(n <= cell.size() && used <= width && base::DisplayWidth(cell.substr(0, n)) == used,
              "the fitting prefix fits");
}

void CheckAligned(const tabularData& t) {
  const std::string out = output::renderAlignedTable(t);
  // Compares only the ending, since a title may come before the notice. Returning here also
  // guarantees at least one header for the arithmetic below.
  if (t.Headers.empty() || t.Rows.empty()) {
    fuzz::Check(out.ends_with("(无数据)\n"), "no data", out);
    return;
  }
  // Cells and texts without line breaks give one line per row; each cell
  // of a full row then fills its column exactly.
  for (const auto& h : t.Headers)
    if (HasLineBreak(h)) return;
  for (const auto& row : t.Rows)
    for (const auto& c : row)
      if (HasLineBreak(c)) return;
  // A summary or an extra line break would shift the line positions that the checks below index
  // by.
  if (HasLineBreak(t.Title) || HasLineBreak(t.Footer) || !t.Summary.empty()) return;

  // Works out the column widths independently of the renderer. A column is as wide as its widest
  // header or cell, up to kMaxColumnWidth, and cells beyond the last header are left out.
  std::vector<std::size_t> widths;
  for (std::size_t i = 0; i < t.Headers.size(); ++i) {
    std::size_t w = base::DisplayWidth(t.Headers[i]);
    for (const auto& row : t.Rows)
      if (i < row.size()) w = std::max(w, base::DisplayWidth(row[i]));
    widths.push_back(std::min(w, output::kMaxColumnWidth));
  }
  std::size_t full = 0;
  for (std::size_t w : widths) full += w;
  // Adds two columns of space between neighbours. Widths 4, 10 and 3 give 17 + 2 * 2 = 21.
  full += 2 * (widths.size() - 1);

  std::vector<std::string> lines = SplitLines(out);
  // A title moves the header line down by two lines.
  std::size_t first = t.Title.empty() ? 0 : 2;
  // A minimum rather than an exact count, because a footer can add lines. It also keeps the
  // indexing below within bounds.
  fuzz::Check(lines.size() >= first + 2 + t.Rows.size(), "a line per row", out);
  fuzz::Check(base::DisplayWidth(lines[first]) == full, "the header line spans the columns", lines[first]);
  // Compares bytes, not display width, so the rule must be made of one-byte characters.
  fuzz::Check(lines[first + 1].size() == full, "the rule spans the columns", lines[first + 1]);
  for (std::size_t r = 0; r < t.Rows.size(); ++r) {
    const auto& row = t.Rows[r];
    const std::string& line = lines[first + 2 + r];
    // Only a row with exactly one cell per header must fill the width. Shorter and longer rows get
    // an upper bound, with room for one more two-column gap.
    if (row.size() == t.Headers.size())
      fuzz::Check(base::DisplayWidth(line) == full, "a full row spans the columns", line);
    else
      fuzz::Check(base::DisplayWidth(line) <= full + 2, "a row never overflows the columns", line);
  }
}

void CheckJSON(const tabularData& t) {
  const std::string out = output::renderJSON(t);
  auto v = base::json::Parse(out);
  // The lines below dereference v, so they depend on Fail not returning.
  if (!v) fuzz::Fail("the JSON form decodes", out);
  fuzz::Check(v->IsArray() && v->AsArray().size() == t.Rows.size(), "one object per row", out);
  for (std::size_t r = 0; r < t.Rows.size(); ++r) {
    const auto& obj = v->AsArray()[r];
    fuzz::Check(obj.IsObject(), "rows are objects");
    for (std::size_t i = 0; i < t.Headers.size(); ++i) {
      // Keys are written as valid UTF-8.
      const base::json::Value* cell = obj.Find(base::ToValidUTF8(t.Headers[i]));
      // Nothing is asserted for a header the row has no cell for.
      if (i < t.Rows[r].size()) fuzz::Check(cell != nullptr && cell->IsString(), "each present cell has its key");
    }
  }
}

std::string Text(FuzzedDataProvider& p, std::size_t max) { return p.ConsumeRandomLengthString(max); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider p(data, size);
  tabularData t;
  if (p.ConsumeBool()) t.Title = Text(p, 40);
  if (p.ConsumeBool()) t.Footer = Text(p, 40);
  // Kept to one value in eight, because a table with a summary skips the detailed checks in
  // CheckAligned.
  if (p.ConsumeIntegralInRange<int>(0, 7) == 0) t.Summary.push_back({Text(p, 10), Text(p, 10)});
  const int headers = p.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < headers; ++i) t.Headers.push_back(Text(p, 60));
  const int rows = p.ConsumeIntegralInRange<int>(0, 8);
  // Stops when the input is used up, since further draws would only add empty rows.
  for (int r = 0; r < rows && p.remaining_bytes() > 0; ++r) {
    std::vector<std::string> row;
    // Up to two cells more than there are headers, so rows can be short, full or too long.
    const int cells = p.ConsumeIntegralInRange<int>(0, headers + 2);
    for (int c = 0; c < cells; ++c) row.push_back(Text(p, 120));
    t.Rows.push_back(std::move(row));
  }
  const std::size_t width = p.ConsumeIntegralInRange<std::size_t>(0, 64);
  const std::string loose = p.ConsumeRemainingBytesAsString();

  // These calls check only that each format name can be rendered without crashing. The results are
  // examined below through the separate renderers.
  for (const char* format : {"auto", "json", "csv", "expanded", "table"}) (void)output::renderTable(t, format);
  CheckAligned(t);
  CheckJSON(t);
  const std::string csv = output::renderCSV(t);
  // Must hold even for a table with no headers and no rows.
  fuzz::Check(csv.ends_with("\n"), "CSV ends with a line feed");
  const std::string expanded = output::renderExpanded(t);
  if (t.Rows.empty() && t.Title.empty() && t.Footer.empty()) fuzz::Check(expanded.empty(), "nothing to expand");

  // The leftover bytes have no length limit of their own, so they can be far longer than the cells
  // tried next.
  CheckWidthHelpers(loose, width);
  for (const auto& row : t.Rows)
    for (const auto& c : row) CheckWidthHelpers(c, width);
  return 0;
}
