#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/fmt.h"
#include "datafile/csvcount.h"
#include "datafile/csvreader.h"
#include "datafile/source.h"
#include "../support/chunked_source.h"

namespace datafile {
namespace {

using testsupport::ChunkedSource;
using Records = std::vector<std::vector<std::string>>;

Records ReadAll(std::string_view text, char32_t delim, std::size_t step = 1 << 20) {
  ChunkedSource in(text, step);
  auto reader = CSVReader::Open(in, delim);
  EXPECT_TRUE(reader.has_value());
  Records out;
  std::vector<std::string> fields;
  while (true) {
    auto more = reader->Read(fields);
    EXPECT_TRUE(more.has_value());
    if (!more || !*more) break;
    out.push_back(fields);
  }
  return out;
}

// Every kernel of the count that this processor runs, fed in steps of
// `step` bytes.
void ExpectCount(std::string_view text, char32_t delim, std::uint64_t want, std::size_t step) {
  using detail::CountKernel;
  for (CountKernel k : {CountKernel::kBaseline, CountKernel::kAVX2, CountKernel::kAVX512}) {
    if (!detail::countKernelAvailable(k)) continue;
    ChunkedSource in(text, step);
    auto n = detail::countCSVRecordsWith(k, in, delim);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, want) << base::Quote(text) << " step " << step << " kernel " << static_cast<int>(k);
  }
  ChunkedSource in(text, step);
  EXPECT_EQ(countCSVRecords(in, delim).value(), want);
}

TEST(CSVReader, FollowsTheReadingRules) {
  struct Case {
    std::string in;
    char32_t delim;
    Records want;
  };
  const Case cases[] = {
      {"a,b\n1,2\n", U',', {{"a", "b"}, {"1", "2"}}},
      {"a,b\r\n1,2\r\n", U',', {{"a", "b"}, {"1", "2"}}},  // CR before LF dropped
      {"a\rb,c\n", U',', {{"a\rb", "c"}}},                 // a lone CR is data
      {"a,b\r", U',', {{"a", "b"}}},                       // and dropped at the very end
      {"\r", U',', {}},
      {"\r\r", U',', {{"\r"}}},
      {"\n\n a,b\n\r\n\n", U',', {{" a", "b"}}},  // blank lines are no records; blanks kept
      {"a,b", U',', {{"a", "b"}}},
      {"a,\n,", U',', {{"a", ""}, {"", ""}}},
      {"1\n2,3,4\n5,6\n", U',', {{"1"}, {"2", "3", "4"}, {"5", "6"}}},  // any number of fields
      {"\"a,b\",c\n", U',', {{"a,b", "c"}}},
      {"\"a\"\"b\",c", U',', {{"a\"b", "c"}}},
      {"\"a\nb\",c\n\"x\r\ny\"\n", U',', {{"a\nb", "c"}, {"x\ny"}}},
      {"\"a\n\nb\"\n", U',', {{"a\n\nb"}}},  // a blank line inside quotes is data
      {"a\"b,c\n", U',', {{"a\"b", "c"}}},   // a quote inside a field is ordinary
      {" \"a\",b", U',', {{" \"a\"", "b"}}},
      {"\"a\"b,c\nd\n", U',', {{"a\"b,c\nd\n"}}},  // a lone quote inside quotes; open to the end
      {"\"abc", U',', {{"abc"}}},
      {"\"abc\r", U',', {{"abc"}}},
      {"\"a\",", U',', {{"a", ""}}},
      {"\"\"", U',', {{""}}},
      {"\"\"\"", U',', {{"\""}}},
      {"\"a\"\r\nb", U',', {{"a"}, {"b"}}},
      {"\"a\"\rb", U',', {{"a\"\rb"}}},
      {"\"a\"\r", U',', {{"a"}}},
      {"a;b,c\n", U';', {{"a", "b,c"}}},
      {"a\tb\n", U'\t', {{"a", "b"}}},
      {" a b", U' ', {{"", "a", "b"}}},
      {"a\xEF\xBC\x9B" "b\n\"x\xEF\xBC\x9By\"\xEF\xBC\x9Bz", U'\uFF1B', {{"a", "b"}, {"x\xEF\xBC\x9By", "z"}}},
      {"\xEF\xBC" "a\xEF\xBC\x9B" "b", U'\uFF1B', {{"\xEF\xBC" "a", "b"}}},  // a cut sequence is data
      {"\xEF\xBB\xBF" "a,b", U',', {{"\xEF\xBB\xBF" "a", "b"}}},            // the caller skips a BOM
  };
  for (const Case& c : cases) {
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      EXPECT_EQ(ReadAll(c.in, c.delim, step), c.want) << base::Quote(c.in) << " step " << step;
      ExpectCount(c.in, c.delim, c.want.size(), step);
    }
  }
}

TEST(CSVReader, RefusesDelimitersItCannotUse) {
  for (char32_t d : {U'\0', U'"', U'\r', U'\n', U'\uFFFD', char32_t{0xD800}, char32_t{0x110000}}) {
    StringSource in("a,b");
    auto reader = CSVReader::Open(in, d);
    ASSERT_FALSE(reader.has_value());
    EXPECT_NE(reader.error().Text().find("CSV 分隔符"), std::string::npos) << reader.error().Text();
    EXPECT_FALSE(countCSVRecords(in, d).has_value());
  }
  StringSource in("a");
  EXPECT_TRUE(CSVReader::Open(in, U'a').has_value());
}

TEST(CSVReader, SkipCountsFieldsAndLongFieldsCrossBuffers) {
  // A quoted field far longer than any buffer, with quotes, line breaks and
  // delimiters inside.
  std::string big = "h1,h2\n\"";
  for (int i = 0; i < 50000; ++i) big += "x,\"\"\n";
  big += "\",tail\nlast,row,three\n";
  StringSource in(big);
  auto reader = CSVReader::Open(in, U',');
  ASSERT_TRUE(reader.has_value());
  std::vector<std::size_t> counts;
  for (std::size_t n = 0;;) {
    auto more = reader->Skip(n);
    ASSERT_TRUE(more.has_value());
    if (!*more) break;
    counts.push_back(n);
  }
  EXPECT_EQ(counts, (std::vector<std::size_t>{2, 2, 3}));
  const Records all = ReadAll(big, U',');
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1][0].size(), 50000u * 4);
  EXPECT_EQ(all[1][1], "tail");
  for (std::size_t step : {std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) ExpectCount(big, U',', 3, step);
}

// Random texts over the characters that matter, so that quotes, line
// breaks and delimiters meet at every position of a block: the count
// always equals the records that the reader reads.
TEST(CSVReader, CountEqualsRecordsRead) {
  std::mt19937 rng(20240601);
  const std::vector<std::string> pieces = {"a", "bc", ",", ";", "\"", "\"\"", "\n", "\r", "\r\n",
                                           " ", "\xEF\xBC\x9B", "\xEF", "\"a\",", ",\"", "\n\""};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int n = std::uniform_int_distribution<int>(0, round % 50 == 0 ? 2000 : 120)(rng);
    for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    const char32_t delim = std::vector<char32_t>{U',', U';', U'\uFF1B', U'a'}[rng() % 4];
    const std::size_t records = ReadAll(text, delim).size();
    ExpectCount(text, delim, records, 1 + rng() % 100);
    ExpectCount(text, delim, records, 1 << 20);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace datafile
