#include "output/table.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <numeric>
#include <ostream>

#include "base/csvout.h"
#include "base/fmt.h"
#include "base/json.h"
#include "base/width.h"

namespace output {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // …, one cell wide

// Where a form is rendered: into one text, or in pieces of about kPiece
// bytes, each written out to a stream as it fills, so that a long table is
// never held whole.
class Sink {
 public:
  static constexpr std::size_t kPiece = std::size_t{1} << 16;
  explicit Sink(std::ostream* os) : os_(os) {
    if (os_) buf.reserve(kPiece + kPiece / 2);
  }
  // For a whole text: the bytes it will take; pieces need no more than one.
  void Reserve(std::size_t n) {
    if (!os_) buf.reserve(n);
  }
  // Called between records.
  void MayWrite() {
    if (os_ && buf.size() >= kPiece) Write();
  }
  void Write() {
    if (!os_) return;
    os_->write(buf.data(), static_cast<std::streamsize>(buf.size()));
    buf.clear();
  }

  std::string buf;

 private:
  std::ostream* os_;
};

// Appends the cell, of display width `w`, cut and padded to exactly `width`
// cells.
void AppendFitted(std::string& out, std::string_view cell, std::size_t w, std::size_t width) {
  if (w <= width) {
    out.append(cell);
  } else {
    std::size_t used = 0;
    std::size_t n = base::PrefixFittingWidth(cell, width > 0 ? width - 1 : 0, &used);
    out.append(cell.substr(0, n));
    out.append(kEllipsis);
    w = used + 1;
  }
  if (w < width) out.append(width - w, ' ');
}

// `cellWidths` holds the display widths of the first min(cells, widths)
// cells, or is null to have them measured here.
template <class Cells>
void AppendAlignedRow(std::string& out, const Cells& cells, const std::vector<std::size_t>& widths,
                      const std::uint32_t* cellWidths) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i >= widths.size()) continue;
    AppendFitted(out, cells[i], cellWidths ? cellWidths[i] : base::DisplayWidth(cells[i]), widths[i]);
    if (i + 1 < cells.size()) out.append("  ");
  }
  out += '\n';
}

// Total bytes of the cells, to size an output buffer once.
std::size_t CellBytes(const tabularData& t) { return t.Rows.textSize(); }

void AppendTitle(std::string& out, const tabularData& t) {
  if (t.Title.empty()) return;
  out.append("# ");
  out.append(t.Title);
  out.append("\n\n");
}

void AppendFooter(std::string& out, const tabularData& t) {
  if (t.Footer.empty()) return;
  out += '\n';
  out.append(t.Footer);
  out += '\n';
}

void RenderJSON(Sink& sink, const tabularData& t) {
  // Header positions in byte order of the names; of equal names the later
  // position wins, as it would in a map filled in column order.
  std::vector<std::size_t> order(t.Headers.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return t.Headers[a] < t.Headers[b]; });
  std::string& out = sink.buf;
  std::size_t keyBytes = 0;
  for (const auto& h : t.Headers) keyBytes += h.size() + 14;
  sink.Reserve(CellBytes(t) + t.Rows.size() * (keyBytes + 12) + 4);
  std::vector<std::string> quotedHeaders(t.Headers.size());
  for (std::size_t i = 0; i < t.Headers.size(); ++i) base::json::AppendQuoted(quotedHeaders[i], t.Headers[i], true);
  // The last position of each run of equal names in `order`.
  std::vector<std::size_t> runEnd(order.size());
  for (std::size_t k = order.size(); k-- > 0;)
    runEnd[k] = k + 1 < order.size() && t.Headers[order[k + 1]] == t.Headers[order[k]] ? runEnd[k + 1] : k;
  base::json::Writer w(out, {.indent = true, .escapeHTML = true});
  w.BeginArray();
  for (const rowList::row row : t.Rows) {
    w.BeginObject();
    for (std::size_t k = 0; k < order.size(); ++k) {
      // Among equal names take the last position that has a cell.
      const std::size_t end = runEnd[k];
      std::size_t pick = order.size();
      for (std::size_t j = k; j <= end; ++j)
        if (order[j] < row.size()) pick = j;
      if (pick < order.size()) {
        w.QuotedKey(quotedHeaders[order[pick]]);
        w.String(row[order[pick]]);
      }
      k = end;
    }
    w.EndObject();
    sink.MayWrite();
  }
  w.EndArray();
  out += '\n';
}

void RenderCSV(Sink& sink, const tabularData& t) {
  sink.Reserve(CellBytes(t) + t.Rows.size() * (t.Headers.size() + 4));
  base::AppendCSVRecord(sink.buf, t.Headers);
  for (const rowList::row row : t.Rows) {
    base::AppendCSVRecord(sink.buf, row);
    sink.MayWrite();
  }
}

void RenderExpanded(Sink& sink, const tabularData& t) {
  std::string& out = sink.buf;
  AppendTitle(out, t);
  std::size_t label = 0;
  std::vector<std::string> labels;
  labels.reserve(t.Headers.size());
  for (const auto& h : t.Headers) label = std::max(label, base::DisplayWidth(h));
  std::size_t labelBytes = 0;
  for (const auto& h : t.Headers) {
    labels.push_back(padRight(h, label) + " | ");
    labelBytes += labels.back().size() + 1;
  }
  sink.Reserve(out.size() + CellBytes(t) + t.Rows.size() * (labelBytes + kExpandedRuleWidth + 24) + t.Footer.size() + 2);
  const std::string rule(kExpandedRuleWidth, '-');
  for (std::size_t r = 0; r < t.Rows.size(); ++r) {
    const rowList::row row = t.Rows[r];
    char number[24];
    const auto [end, ec] = std::to_chars(number, number + sizeof number, r + 1);
    out.append("-[ RECORD ");
    out.append(number, static_cast<std::size_t>(end - number));
    out.append(" ]");
    out.append(rule);
    out += '\n';
    for (std::size_t i = 0; i < labels.size(); ++i) {
      out.append(labels[i]);
      if (i < row.size()) out.append(row[i]);
      out += '\n';
    }
    sink.MayWrite();
  }
  AppendFooter(out, t);
}

void RenderAlignedTable(Sink& sink, const tabularData& t) {
  std::string& out = sink.buf;
  AppendTitle(out, t);
  for (const auto& item : t.Summary) {
    out.append(base::Format("  %s: %s", item.Key, item.Value));
    out += '\n';
  }
  if (!t.Summary.empty()) out += '\n';
  if (t.Headers.empty() || t.Rows.empty()) {
    out.append("(无数据)\n");
    return;
  }
  // Every cell is measured once: for the column widths, then for its padding.
  std::vector<std::size_t> widths(t.Headers.size());
  std::vector<std::uint32_t> cellWidths;
  std::vector<std::size_t> rowStart;
  rowStart.reserve(t.Rows.size());
  cellWidths.reserve(t.Rows.size() * t.Headers.size());
  std::size_t lineBytes = 0;
  for (std::size_t i = 0; i < t.Headers.size(); ++i) widths[i] = base::DisplayWidth(t.Headers[i]);
  for (const rowList::row row : t.Rows) {
    const std::size_t n = std::min(row.size(), widths.size());
    rowStart.push_back(cellWidths.size());
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t w = base::DisplayWidth(row[i]);
      cellWidths.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(w, UINT32_MAX)));
      widths[i] = std::max(widths[i], w);
    }
  }
  for (auto& w : widths) {
    w = std::min(w, kMaxColumnWidth);
    lineBytes += w + 2;
  }
  sink.Reserve(out.size() + (t.Rows.size() + 2) * (lineBytes + 8));
  AppendAlignedRow(out, t.Headers, widths, nullptr);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    out.append(widths[i], '-');
    if (i + 1 < widths.size()) out.append("  ");
  }
  out += '\n';
  for (std::size_t r = 0; r < t.Rows.size(); ++r) {
    AppendAlignedRow(out, t.Rows[r], widths, cellWidths.data() + rowStart[r]);
    sink.MayWrite();
  }
  AppendFooter(out, t);
}

void Render(Sink& sink, const tabularData& t, std::string_view format) {
  if (format == "json") return RenderJSON(sink, t);
  if (format == "csv") return RenderCSV(sink, t);
  if (format == "expanded") return RenderExpanded(sink, t);
  RenderAlignedTable(sink, t);
}

template <void (*F)(Sink&, const tabularData&)>
std::string Whole(const tabularData& t) {
  Sink sink(nullptr);
  F(sink, t);
  return std::move(sink.buf);
}

}  // namespace

std::string renderTable(const tabularData& t, std::string_view format) {
  Sink sink(nullptr);
  Render(sink, t, format);
  return std::move(sink.buf);
}

void writeTable(std::ostream& out, const tabularData& t, std::string_view format) {
  Sink sink(&out);
  Render(sink, t, format);
  sink.Write();
}

std::string renderJSON(const tabularData& t) { return Whole<RenderJSON>(t); }
std::string renderCSV(const tabularData& t) { return Whole<RenderCSV>(t); }
std::string renderExpanded(const tabularData& t) { return Whole<RenderExpanded>(t); }
std::string renderAlignedTable(const tabularData& t) { return Whole<RenderAlignedTable>(t); }

std::size_t runeWidth(std::string_view s) { return base::DisplayWidth(s); }

std::string padRight(std::string_view s, std::size_t width) {
  std::string out(s);
  const std::size_t w = base::DisplayWidth(s);
  if (w < width) out.append(width - w, ' ');
  return out;
}

std::string truncateRune(std::string_view s, std::size_t width) {
  if (base::DisplayWidth(s) <= width) return std::string(s);
  std::size_t n = base::PrefixFittingWidth(s, width > 0 ? width - 1 : 0);
  std::string out(s.substr(0, n));
  out.append(kEllipsis);
  return out;
}

}  // namespace output
