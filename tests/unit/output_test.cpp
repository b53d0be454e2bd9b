/*
 * Pins down the exact text the output code produces: pretty JSON, dry-run plans, cell widths and
 * tables in four forms. Most tests compare one whole string, so padding, blank lines and the final
 * newline are all part of what is checked. The width tests matter to the aligned table tests,
 * because columns there are cut and padded by cells, not bytes. Sample() supplies a table with one
 * short and one over-long row, and the writeTable test uses renderTable as its reference instead
 * of a literal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <streambuf>

#include "base/json.h"
#include "output/dryrun.h"
#include "output/prettyjson.h"
#include "output/table.h"

namespace output {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

// Zero or a negative count gives an empty string. The count is of copies of s, so 21 copies of "中"
// make 21 runes but 42 cells.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(PrettyJSON, Forms) {
  // Keys are given out of order and must come back sorted. The raw string hands the parser a JSON
  // escape for U+2028, so the expected escape shows the writer putting it back, while "中文" stays
  // readable. Empty lists and objects stay on one line, and no newline ends the text.
  auto v = base::json::unwrapJSON(R"({"n":3,"h":0.5,"big":1e21,"t":"a<b>&c","u":"\u2028","zh":"中文","l":[],"o":{}})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(prettyJSON(*v),
            "{\n"
            "  \"big\": 1e+21,\n"
            "  \"h\": 0.5,\n"
            "  \"l\": [],\n"
            "  \"n\": 3,\n"
            "  \"o\": {},\n"
            "  \"t\": \"a\\u003cb\\u003e\\u0026c\",\n"
            "  \"u\": \"\\u2028\",\n"
            "  \"zh\": \"中文\"\n"
            "}");
  // A value JSON cannot hold falls back to the default text form.
  EXPECT_EQ(prettyJSON(Array{1, std::nan("")}), "[1 NaN]");
}

// The plan's own members keep a fixed order, whereas keys inside the body are sorted: b, a goes in
// and a, b comes out. Unlike prettyJSON, the plan leaves <, > and & as they are, so paths stay
// readable.
TEST(DryRunPlan, FullPlan) {
  std::ostringstream out;
  // The second request has std::nullopt as its body, which drops the "body" member altogether
  // instead of writing null.
  std::vector<dryRunRequest> reqs{
      {"POST", "/api/data-source/ds1/data-setting?x=1&y=<2>", Value(Object{{"b", 2}, {"a", "<&>"}})},
      {"POST multipart", "/api/upload", std::nullopt},
  };
  auto r = writeDryRunPlan(out, "dataset update-setting", Value(Object{{"dsId", "ds1"}}), reqs,
                           {"note <1>", "说明"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(out.str(),
            "{\n"
            "  \"dryRun\": true,\n"
            "  \"command\": \"dataset update-setting\",\n"
            "  \"target\": {\n"
            "    \"dsId\": \"ds1\"\n"
            "  },\n"
            "  \"requests\": [\n"
            "    {\n"
            "      \"method\": \"POST\",\n"
            "      \"path\": \"/api/data-source/ds1/data-setting?x=1&y=<2>\",\n"
            "      \"body\": {\n"
            "        \"a\": \"<&>\",\n"
            "        \"b\": 2\n"
            "      }\n"
            "    },\n"
            "    {\n"
            "      \"method\": \"POST multipart\",\n"
            "      \"path\": \"/api/upload\"\n"
            "    }\n"
            "  ],\n"
            "  \"notes\": [\n"
            "    \"note <1>\",\n"
            "    \"说明\"\n"
            "  ]\n"
            "}\n");
}

// An absent target and an empty list of notes vanish from the text, but an empty list of requests
// is still written as [].
TEST(DryRunPlan, OptionalParts) {
  std::ostringstream out;
  ASSERT_TRUE(writeDryRunPlan(out, "dir delete", std::nullopt, {}, {}).has_value());
  EXPECT_EQ(out.str(), "{\n  \"dryRun\": true,\n  \"command\": \"dir delete\",\n  \"requests\": []\n}\n");

  dryRunPlan plan;
  plan.command = "x";
  // An empty object is still a target, so it prints as {} where std::nullopt would print nothing.
  plan.target = Value(Object{});
  // These three bytes are U+2028 in UTF-8. It is escaped here too, although the plan leaves <, >
  // and & alone.
  plan.requests.push_back({"POST", "/p", Value(Array{Object{{"u", "\xE2\x80\xA8"}}})});
  EXPECT_EQ(dryRunPlanText(plan),
            "{\n  \"dryRun\": true,\n  \"command\": \"x\",\n  \"target\": {},\n  \"requests\": [\n    {\n"
            "      \"method\": \"POST\",\n      \"path\": \"/p\",\n      \"body\": [\n        {\n"
            "          \"u\": \"\\u2028\"\n        }\n      ]\n    }\n  ]\n}\n");
}

TEST(DryRunPlan, WriteFailureIsReturned) {
  // Both ways into the buffer must refuse: the stream may pass on a block through xsputn or a
  // single character through overflow. With only one overridden, the write might not fail.
  struct FailingBuf : std::streambuf {
    int overflow(int) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  } buf;
  std::ostream out(&buf);
  EXPECT_FALSE(writeDryRunPlan(out, "x", std::nullopt, {}, {}).has_value());
}

TEST(Width, RuneWidth) {
  struct Case {
    std::string s;
    std::size_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"中文", 4},
      {"，", 2},             // full-width comma
      {"😀", 1},             // above U+FFFF
      {"e\xCC\x81", 2},      // combining mark counts one
      {"\xE3\x80\xBF", 1},   // U+303F is not wide
      {"\xE3\x80\x80", 2},   // ideographic space
      {"한", 2},
      {"\xE1\x84\x80", 2},   // U+1100
      {"\xE2\x8C\xA9", 2},   // U+2329
      {"\xEF\xBD\xA1", 1},   // U+FF61 half-width
      {"\xEF\xBF\xA6", 2},   // U+FFE6
      {"\xff\xfe", 2},       // invalid bytes one cell each
      {"\xe4\xb8", 2},       // truncated sequence: each byte counts
      {"…", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(runeWidth(c.s), c.want) << c.s;
  // ASCII is measured a block at a time: a wide rune anywhere around the blocks.
  for (std::size_t n = 0; n < 20; ++n) {
    EXPECT_EQ(runeWidth(std::string(n, 'a')), n);
    // The wide rune replaces nothing, so the total is n + 2 wherever it stands. With n = 3 and at
    // = 1 the text is "a中bb", which gives 1 + 2 + 2 = 5.
    for (std::size_t at = 0; at <= n; ++at)
      EXPECT_EQ(runeWidth(std::string(at, 'a') + "中" + std::string(n - at, 'b')), n + 2) << n << " " << at;
  }
}

TEST(Width, TruncateAndPad) {
  struct Case {
    std::string s;
    std::size_t width;
    std::string want;
  };
  // Text that fits comes back whole; otherwise one cell is reserved for the ellipsis. Twenty-one
  // "中" need 42 cells, so 39 remain for text, 19 runes fill 38 of them and the result is 39 cells
  // wide, not 40. Width 0 still yields the ellipsis for text that isn't empty.
  const Case cases[] = {
      {Repeat("a", 50), 40, Repeat("a", 39) + "…"},
      {Repeat("中", 21), 40, Repeat("中", 19) + "…"},
      {Repeat("a", 40), 40, Repeat("a", 40)},
      {"ab中", 3, "ab…"},
      {"a中b", 3, "a…"},
      {"abc", 0, "…"},
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(truncateRune(c.s, c.width), c.want) << c.s;
  // Padding counts cells: "中" already fills two of four, so two blanks follow. Text wider than the
  // target is returned uncut.
  EXPECT_EQ(padRight("中", 4), "中  ");
  EXPECT_EQ(padRight("abc", 2), "abc");
  EXPECT_EQ(padRight("", 2), "  ");
}

// Returned by value, so a test can clear or extend its table without touching another's. Row two
// lacks the third cell and row three has a fourth without a header.
tabularData Sample() {
  tabularData t;
  t.Title = "数据集";
  t.Headers = {"ID", "名称", "说明"};
  t.Rows = {{"1", "销售数据", "ok"}, {"22", "x"}, {"3", "y", "z", "extra"}};
  t.Footer = "共 3 个";
  return t;
}

// Columns are as wide as their widest shown cell: "销售数据" makes the second one 8 cells. A gap of
// two blanks follows each shown cell unless it is the row's last. The hidden "extra" therefore
// still leaves "z" with three blanks of padding and two of gap.
TEST(RenderAligned, LayoutWithWideAndRaggedRows) {
  tabularData t = Sample();
  t.Summary = {{"总数", "3"}};
  EXPECT_EQ(renderAlignedTable(t),
            "# 数据集\n\n"
            "  总数: 3\n"
            "\n"
            "ID  名称      说明\n"
            "--  --------  ----\n"
            "1   销售数据  ok  \n"
            "22  x       \n"              // a short row ends after its last cell
            "3   y         z     \n"      // cells beyond the headers are not shown
            "\n"
            "共 3 个\n");
}

// No column grows beyond 40 cells. The 45-cell header is cut to 39 plus the ellipsis. The 42-cell
// Chinese text is cut to 39 cells and needs one blank to fill its column.
TEST(RenderAligned, ColumnCap) {
  tabularData t;
  t.Headers = {Repeat("H", 45), "名"};
  t.Rows = {{Repeat("a", 50), Repeat("中", 21)}, {"b", Repeat("x", 40)}};
  EXPECT_EQ(renderAlignedTable(t), Repeat("H", 39) + "…  名" + Repeat(" ", 38) + "\n" + Repeat("-", 40) + "  " +
                                       Repeat("-", 40) + "\n" + Repeat("a", 39) + "…  " + Repeat("中", 19) +
                                       "… \n" + "b" + Repeat(" ", 39) + "  " + Repeat("x", 40) + "\n");
}

// Without rows only the title survives; headers and footer are dropped. Rows without headers count
// as no data as well.
TEST(RenderAligned, NoData) {
  tabularData t = Sample();
  t.Rows.clear();
  EXPECT_EQ(renderAlignedTable(t), "# 数据集\n\n(无数据)\n");
  t.Title.clear();
  EXPECT_EQ(renderAlignedTable(t), "(无数据)\n");
  tabularData noHeaders;
  noHeaders.Rows = {{"a"}};
  EXPECT_EQ(renderAlignedTable(noHeaders), "(无数据)\n");
}

// Headers become keys sorted by byte, so "<c>" comes before "a". For the repeated header "b" the
// later cell wins, "3" over "1". A missing cell leaves its key out, and a cell without a header is
// dropped.
TEST(RenderJSON, RowsAsSortedObjects) {
  tabularData t;
  t.Title = "ignored";
  t.Footer = "ignored";
  t.Headers = {"b", "a", "b", "<c>"};
  t.Rows = {{"1", "2", "3", "x&y", "extra"}, {"only"}, {}};
  EXPECT_EQ(renderJSON(t),
            "[\n"
            "  {\n"
            "    \"\\u003cc\\u003e\": \"x\\u0026y\",\n"
            "    \"a\": \"2\",\n"
            "    \"b\": \"3\"\n"
            "  },\n"
            "  {\n"
            "    \"b\": \"only\"\n"
            "  },\n"
            "  {}\n"
            "]\n");
  t.Rows.clear();
  EXPECT_EQ(renderJSON(t), "[]\n");
}

// Commas, quotes, line feeds and carriage returns force quoting, and inner quotes are doubled; a
// leading blank does not. Each row keeps its own number of cells, neither padded nor cut to the
// headers.
TEST(RenderCSV, QuotingAndRaggedRows) {
  tabularData t;
  t.Title = "ignored";
  t.Headers = {"名称", "a,b", "say \"hi\""};
  t.Rows = {{"plain", "x,y", "q\"uote"}, {"line\nbreak", "cr\ronly"}, {"1", "2", "3", "4"}, {" lead", ""}};
  EXPECT_EQ(renderCSV(t),
            "名称,\"a,b\",\"say \"\"hi\"\"\"\n"
            "plain,\"x,y\",\"q\"\"uote\"\n"
            "\"line\nbreak\",\"cr\ronly\"\n"
            "1,2,3,4\n"
            " lead,\n");
  t.Rows.clear();
  EXPECT_EQ(renderCSV(t), "名称,\"a,b\",\"say \"\"hi\"\"\"\n");
}

// Names are padded to the widest header, so "ID" gets two blanks to match the four cells of "名称".
// A missing cell keeps its line with an empty value, while a cell beyond the headers is hidden.
TEST(RenderExpanded, Records) {
  tabularData t;
  t.Title = "表";
  t.Headers = {"ID", "名称"};
  t.Rows = {{"1", "甲"}, {"2"}, {"3", "丙", "hidden"}};
  t.Footer = "共 3 条";
  auto rec = [](int n) { return "-[ RECORD " + std::to_string(n) + " ]" + Repeat("-", 30) + "\n"; };
  EXPECT_EQ(renderExpanded(t), "# 表\n\n" + rec(1) + "ID   | 1\n名称 | 甲\n" + rec(2) + "ID   | 2\n名称 | \n" + rec(3) +
                                   "ID   | 3\n名称 | 丙\n\n共 3 条\n");
  t.Rows.clear();
  // Title and footer remain when there are no records, each with its own blank line. A wholly
  // empty table gives no text, unlike the aligned form.
  EXPECT_EQ(renderExpanded(t), "# 表\n\n\n共 3 条\n");
  EXPECT_EQ(renderExpanded(tabularData{}), "");
}

TEST(RenderTable, ChoosesFormByExactValue) {
  tabularData t = Sample();
  EXPECT_EQ(renderTable(t, "json"), renderJSON(t));
  EXPECT_EQ(renderTable(t, "csv"), renderCSV(t));
  EXPECT_EQ(renderTable(t, "expanded"), renderExpanded(t));
  for (const char* other : {"auto", "table", "JSON", "", "yaml"})
    EXPECT_EQ(renderTable(t, other), renderAlignedTable(t)) << other;
}

// Written in pieces, a long table reads the same as the whole text, and
// reaches the stream in more than one write.
TEST(RenderTable, WrittenInPiecesAsWhole) {
  // Counts only block writes; the text is passed on to the string buffer so that it can be
  // compared afterwards.
  struct CountingBuf : std::stringbuf {
    int writes = 0;
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      ++writes;
      return std::stringbuf::xsputn(s, n);
    }
  };
  tabularData t = Sample();
  t.Summary = {{"键", "值"}};
  // The quotes in the second cell make the JSON and CSV forms escape text throughout the long
  // table.
  for (int i = 0; i < 20000; ++i) t.Rows.push_back({std::to_string(i), "名称 \"" + std::to_string(i) + "\""});
  for (const char* format : {"json", "csv", "expanded", "table"}) {
    CountingBuf buf;
    std::ostream out(&buf);
    writeTable(out, t, format);
    EXPECT_EQ(buf.str(), renderTable(t, format)) << format;
    EXPECT_GT(buf.writes, 1) << format;
  }
  for (const tabularData& small : {Sample(), tabularData{}}) {
    std::ostringstream out;
    writeTable(out, small, "table");
    EXPECT_EQ(out.str(), renderTable(small, "table"));
  }
}

}  // namespace
}  // namespace output
