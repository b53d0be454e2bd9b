#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/fmt.h"
#include "clifetch_test_util.h"
#include "datafile/csvcount.h"
#include "datafile/encoding.h"
#include "datafile/source.h"
#include "../support/chunked_source.h"

namespace datafile {
namespace {

using testsupport::ChunkedSource;

std::string DecodeAll(Encoding e, std::string_view in) {
  auto d = Decoder::Open(e);
  EXPECT_TRUE(d.has_value());
  std::string out;
  d->Decode(in, out, true);
  return out;
}

TEST(Encoding, NamesAreNormalisedBeforeTheTable) {
  struct Case {
    std::string name;
    std::optional<Encoding> want;
  };
  const Case cases[] = {
      {"", Encoding::kUTF8},           {"utf8", Encoding::kUTF8},     {"utf_8_sig", Encoding::kUTF8},
      {" US-ASCII ", Encoding::kUTF8}, {"gbk", Encoding::kGBK},       {"gb_2312", Encoding::kGBK},
      {"CP936", Encoding::kGBK},       {"gb18030", Encoding::kGB18030}, {"big5", Encoding::kBig5},
      {"cp950", Encoding::kBig5},      {"latin_1", Encoding::kLatin1}, {"iso_8859_1", Encoding::kLatin1},
      {"windows_1252", Encoding::kWindows1252}, {"UTF-16LE", std::nullopt}, {"utf-32", std::nullopt},
      {"shift_jis", std::nullopt},     {"GB 2312", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(csvDecoder(c.name), c.want) << c.name;
}

TEST(Encoding, DecodesAndReplacesWhatItCannotMap) {
  struct Case {
    Encoding enc;
    std::string in, want;
  };
  const Case cases[] = {
      {Encoding::kGBK, "\xC4\xE3\xBA\xC3,a\n", "你好,a\n"},
      {Encoding::kGBK, "\x81\x22x", "\xEF\xBF\xBD\"x"},  // a broken pair keeps the quote after it
      {Encoding::kGBK, "a\xC4", "a\xEF\xBF\xBD"},         // cut at the end of the input
      {Encoding::kGB18030, "\x81\x30\x81\x30\xD6\xD0", "\xC2\x80中"},
      {Encoding::kBig5, "\xA4\xA4\xA4\xE5", "中文"},
      {Encoding::kLatin1, "caf\xE9\x80", "café\xC2\x80"},
      {Encoding::kWindows1252, "\x80\x81" "a", "€\xEF\xBF\xBD" "a"},  // 0x81 is unassigned
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeAll(c.enc, c.in), c.want) << base::Quote(c.in);
  EXPECT_FALSE(Decoder::Open(Encoding::kUTF8).has_value());
}

// However the input is split, and however small the reads of the decoded
// stream are, the output is that of one call over the whole input.
TEST(Encoding, ChunkBordersChangeNothing) {
  std::mt19937 rng(7);
  for (Encoding e : {Encoding::kGBK, Encoding::kGB18030, Encoding::kBig5, Encoding::kWindows1252}) {
    for (int round = 0; round < 200; ++round) {
      std::string in;
      const int n = static_cast<int>(rng() % 300);
      for (int i = 0; i < n; ++i) in += static_cast<char>(rng() % 3 == 0 ? rng() % 0x80 : 0x80 + rng() % 0x80);
      const std::string whole = DecodeAll(e, in);
      auto d = Decoder::Open(e);
      std::string pieces;
      for (std::size_t pos = 0; pos < in.size();) {
        const std::size_t k = std::min<std::size_t>(1 + rng() % 5, in.size() - pos);
        d->Decode(std::string_view(in).substr(pos, k), pieces, false);
        pos += k;
      }
      d->Decode("", pieces, true);
      EXPECT_EQ(pieces, whole) << base::Quote(in);

      ChunkedSource raw(in, 1 + rng() % 7);
      DecodingSource decoded(raw, std::move(*Decoder::Open(e)));
      std::string read;
      char buf[64];
      for (;;) {
        auto got = decoded.Read(buf, 1 + rng() % sizeof buf);
        ASSERT_TRUE(got.has_value());
        if (*got == 0) break;
        read.append(buf, *got);
      }
      EXPECT_EQ(read, whole) << base::Quote(in);
      if (HasFailure()) return;
    }
  }
}

TEST(Encoding, DecodingIsSkippedOnlyWhereItCannotChangeTheRecords) {
  struct Case {
    Encoding enc;
    char32_t delim;
    bool may;
  };
  const Case cases[] = {
      {Encoding::kUTF8, U'\uFF1B', false}, {Encoding::kLatin1, U'|', false}, {Encoding::kWindows1252, U'\u00A7', true},
      {Encoding::kGBK, U',', false},       {Encoding::kGBK, U';', false},    {Encoding::kGBK, U'|', true},
      {Encoding::kBig5, U'\t', false},     {Encoding::kBig5, U'@', true},    {Encoding::kGB18030, U';', false},
      {Encoding::kGB18030, U'5', true},    {Encoding::kGB18030, U'|', true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decodingMayChangeRecords(c.enc, c.delim), c.may) << static_cast<int>(c.enc) << " " << static_cast<std::uint32_t>(c.delim);
}

// GBK's second bytes may be '|': the count with that delimiter sees the
// decoded text, where 0x81 0x7C is one character and the quote after it is
// inside a field, not the start of a quoted one.
TEST(Encoding, CountDecodesWhereASecondByteCouldBeTheDelimiter) {
  clifetch::testing::TempDir dir;
  const std::string path = dir.Write("gbk.csv", "h\na\x81\x7C\"x\ny\"\n");
  auto rows = countCSVDataRows(path, U'|', Encoding::kGBK);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(*rows, 2u);
  auto asUTF8 = countCSVDataRows(path, U'|', Encoding::kUTF8);
  ASSERT_TRUE(asUTF8.has_value());
  EXPECT_EQ(*asUTF8, 1u);  // read as they are, the bytes tell another story

  // A BOM is skipped before decoding; an empty file has no rows.
  EXPECT_EQ(countCSVDataRows(dir.Write("bom.csv", "\xEF\xBB\xBF\"h\"\n1\n2"), U',', Encoding::kGBK).value(), 2u);
  EXPECT_EQ(countCSVDataRows(dir.Write("empty.csv", ""), U',', Encoding::kUTF8).value(), 0u);
  auto missing = countCSVDataRows(dir / "none.csv", U',', Encoding::kUTF8);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(), "open " + (dir / "none.csv") + ": no such file or directory");
  EXPECT_FALSE(countCSVDataRows(path, U'"', Encoding::kUTF8).has_value());
}

}  // namespace
}  // namespace datafile
