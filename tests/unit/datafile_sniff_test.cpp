/*
 * Covers the steps that let a CSV file's rows be counted locally before upload: take a bounded
 * sample, rule out encodings that cannot be read byte by byte, and find the delimiter. The early
 * tests pin each step on small strings or files. The last one goes through describeFileRowCount,
 * where the same outcomes decide between a count, a count with a caveat and a reason for giving
 * none.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/fmt.h"
#include "clifetch_test_util.h"
#include "datafile/delimiter.h"
#include "datafile/rowcount.h"
#include "datafile/sniff.h"

namespace datafile {
namespace {

using clifetch::testing::TempDir;

TEST(CSVSample, StopsAfterTheLastLineFeedWithinTheLimit) {
  TempDir dir;
  EXPECT_EQ(readCSVSample(dir.Write("small.csv", "a,b\n1"), 10).value(), "a,b\n1");
  // Exactly ten bytes, so nothing is cut. The next file has twelve: its first ten end in "3,", and
  // the sample goes back to the line feed before them, leaving eight. With no line feed in reach,
  // the ten bytes are returned as they are.
  EXPECT_EQ(readCSVSample(dir.Write("exact.csv", "a,b\n12345\n"), 10).value(), "a,b\n12345\n");
  EXPECT_EQ(readCSVSample(dir.Write("long.csv", "a,b\n1,2\n3,4\n"), 10).value(), "a,b\n1,2\n");
  EXPECT_EQ(readCSVSample(dir.Write("oneline.csv", std::string(30, 'x') + "\n"), 10).value(), std::string(10, 'x'));
  EXPECT_EQ(readCSVSample(dir.Write("empty.csv", ""), 10).value(), "");
  auto missing = readCSVSample(dir / "none.csv", 10);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(), "open " + (dir / "none.csv") + ": no such file or directory");
  auto folder = readCSVSample(dir.Mkdir("d.csv"), 10);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().Text(), "read " + (dir / "d.csv") + ": is a directory");
  // A pipe planted at the path is refused at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
  auto pipe = readCSVSample(dir / "pipe.csv", 10);
  ASSERT_FALSE(pipe.has_value());
  EXPECT_EQ(pipe.error().Text(), "read " + (dir / "pipe.csv") + ": not a regular file");
}

TEST(CSVSample, SniffsEncodingsThatAreNotASCIICompatible) {
  struct Case {
    std::string sample, want;
  };
  // The UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE, so the longer one has to be
  // tried first. Samples holding NUL need an explicit length, or the string would end there. Some
  // literals are split because a following 'a' or 'b' would be read as part of the hex escape. An
  // escape byte counts as ISO-2022 before $ or ( but not before x.
  const Case cases[] = {
      {std::string("\x00\x00\xFE\xFF", 4), "UTF-32"},
      {std::string("\xFF\xFE\x00\x00", 4), "UTF-32"},
      {"\xFF\xFE" "a", "UTF-16"},
      {"\xFE\xFF", "UTF-16"},
      {std::string("a\x00" "b", 3), "UTF-16/UTF-32（含 NUL 字节）"},
      {"a\x1B$B", "ISO-2022"},
      {"\x1B(J", "ISO-2022"},
      {"\xFF", ""},
      {"a,b\n\x1B" "x", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sniffNonASCIICompatible(c.sample), c.want) << base::Quote(c.sample);
}

TEST(CSVSample, SniffsTheOneDelimiterThatFits) {
  struct Case {
    std::string sample;
    std::optional<char32_t> want;
  };
  // A delimiter fits when it splits the records into the same number of fields, more than one, and
  // no other candidate does so too. Quoted text is skipped: "x;y";2;3 has three fields like its
  // header, not four. In the last case the header and nine rows fill the ten records, so the
  // three-field row is not looked at.
  const Case cases[] = {
      {"a,b\n1,2\n", U','},
      {"\xEF\xBB\xBF" "a\tb\n1\t2", U'\t'},
      {"a;b;c\n\"x;y\";2;3\n", U';'},
      {"a|b\n1|2\n", U'|'},
      {"a b\n1 2\n", U' '},
      {"one\ncolumn\n", std::nullopt},
      {"a,b;c\n1,2;3\n", std::nullopt},  // comma and semicolon both fit
      {"a,b\n1,2,3\n", std::nullopt},    // differing counts
      {"", std::nullopt},
      // Only the first 10 records count.
      {"a,b\n1,2\n1,2\n1,2\n1,2\n1,2\n1,2\n1,2\n1,2\n1,2\n1,2,3\n", U','},
  };
  for (const Case& c : cases) EXPECT_EQ(sniffCSVDelimiter(c.sample), c.want) << base::Quote(c.sample);
}

TEST(CSVSample, ProvesUTF8OnlyWithNonASCIIText) {
  EXPECT_TRUE(sampleProvablyUTF8("名称,b\n"));
  EXPECT_TRUE(sampleProvablyUTF8("\xEF\xBB\xBF" "é"));
  // Pure ASCII reads the same in UTF-8 and GBK, so it proves nothing, and a byte order mark alone
  // does not change that.
  EXPECT_FALSE(sampleProvablyUTF8("a,b\n"));
  EXPECT_FALSE(sampleProvablyUTF8("\xEF\xBB\xBF" "a"));
  EXPECT_FALSE(sampleProvablyUTF8("\xC4\xE3"));  // GBK
  EXPECT_FALSE(sampleProvablyUTF8("\xE5\x90"));  // cut
}

TEST(Delimiter, NamesCharactersAndDescriptions) {
  struct Case {
    std::string text, name, value;
    std::optional<char32_t> rune;
  };
  // Named delimiters leave value empty; USERDEFINE carries the text as typed. Backslash plus t
  // means TAB, yet a bare t is an ordinary character. A lone invalid byte is accepted as one
  // character: value keeps the raw byte while the rune becomes U+FFFD.
  const Case cases[] = {
      {",", "COMMA", "", U','},          {"comma", "COMMA", "", U','},  {";", "SEMICOLON", "", U';'},
      {"|", "PIPE", "", U'|'},           {"Pipe", "PIPE", "", U'|'},    {"\t", "TAB", "", U'\t'},
      {"tab", "TAB", "", U'\t'},         {"\\t", "TAB", "", U'\t'},     {"\\T", "TAB", "", U'\t'},
      {" ", "SPACE", "", U' '},          {"space", "SPACE", "", U' '},  {"t", "USERDEFINE", "t", U't'},
      {"；", "USERDEFINE", "；", U'；'}, {"\xFF", "USERDEFINE", "\xFF", U'\uFFFD'},
  };
  for (const Case& c : cases) {
    auto d = normalizeCSVDelimiter(c.text);
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(d->name, c.name) << c.text;
    EXPECT_EQ(d->value, c.value) << c.text;
    EXPECT_EQ(csvDelimiterRune(c.text), c.rune) << c.text;
  }
  // These are not single characters: the two bytes of a cut UTF-8 sequence are refused where the
  // single \xFF above is accepted. Both functions must agree on what they reject.
  for (std::string bad : {"ab", "\\n", "", "\xE5\x90"}) {
    auto d = normalizeCSVDelimiter(bad);
    ASSERT_FALSE(d.has_value()) << bad;
    EXPECT_EQ(d.error().Text(), base::Format("无法识别的分隔符 %q，支持 COMMA/TAB/SEMICOLON/PIPE/SPACE 或单个字符", bad));
    EXPECT_EQ(csvDelimiterRune(bad), std::nullopt);
  }
  EXPECT_EQ(describeDelimiterRune(U'\t'), "TAB");
  EXPECT_EQ(describeDelimiterRune(U' '), "空格");
  EXPECT_EQ(describeDelimiterRune(U','), "逗号");
  EXPECT_EQ(describeDelimiterRune(U';'), "分号");
  EXPECT_EQ(describeDelimiterRune(U'|'), "竖线");
  // Characters without a name of their own are shown like character literals: the single quote is
  // escaped, the double quote is not, and non-printing ones appear as hex escapes.
  EXPECT_EQ(describeDelimiterRune(U'；'), "'；'");
  EXPECT_EQ(describeDelimiterRune(U'\''), "'\\''");
  EXPECT_EQ(describeDelimiterRune(U'"'), "'\"'");
  EXPECT_EQ(describeDelimiterRune(U'\0'), "'\\x00'");
  EXPECT_EQ(describeDelimiterRune(U'\u00A0'), "'\\u00a0'");
}

TEST(RowCount, DescribesTheFileOrWhyItCannot) {
  TempDir dir;
  const std::string three = dir.Write("three.csv", "name,age\nann,3\nbob,4\n");
  const std::string header = dir.Write("header.csv", "name,age\n");
  const std::string empty = dir.Write("empty.csv", "");
  const std::string column = dir.Write("column.csv", "name\nann\n");
  const std::string both = dir.Write("both.csv", "a,b;c\n1,2;3\n");
  const std::string quoted = dir.Write("quoted.csv", "a,b\n\"x\ny\",2\n");
  // The length is given because two of the six bytes are NUL.
  const std::string utf16 = dir.Write("utf16.csv", std::string("\xFF\xFE" "a\x00,\x00", 6));
  const std::string ascii = dir.Write("ascii.csv", "a b\n1 2\n");
  const std::string chinese = dir.Write("chinese.csv", "名称；数量\n苹果；3\n");
  const std::string gbk = dir.Write("gbk.csv", "\xC3\xFB,\xCA\xFD\n1,2\n3,4\n5,6\n");
  std::string longLine(70000, 'x');
  const std::string wide = dir.Write("wide.csv", longLine + ",y\n1,2\n");
  // Expected only where the delimiter was sniffed. When the caller passes one, the count comes
  // without this caveat.
  const std::string found = "行（不含表头；分隔符按本地探测为 逗号，与服务端探测不一致时以上传后解析为准）";

  struct Case {
    std::string kind, path, delimiter, encoding, want;
  };
  // The header is not counted, and an empty file gives 0 rather than -1. A line feed inside quotes
  // does not end a record, so quoted.csv has three lines but one row. A non-ASCII delimiter needs
  // a known encoding: chinese.csv proves UTF-8 by its own text, while ascii.csv needs it passed
  // in.
  const Case cases[] = {
      {"excel", three, ",", "GBK", "Excel 需上传后由服务端解析，此处无法预先统计"},
      {"csv", three, "", "", "2 " + found},
      {"csv", three, "COMMA", "", "2 行（不含表头）"},
      {"csv", header, "", "", "0 " + found},
      {"csv", empty, ",", "", "0 行（不含表头）"},
      {"csv", empty, "", "", "无法预统计（分隔符由服务端自动探测，本地无法唯一判定；传 --delimiter 可得到准确预统计）"},
      {"csv", column, "", "", "无法预统计（分隔符由服务端自动探测，本地无法唯一判定；传 --delimiter 可得到准确预统计）"},
      {"csv", both, "", "", "无法预统计（分隔符由服务端自动探测，本地无法唯一判定；传 --delimiter 可得到准确预统计）"},
      {"csv", quoted, "", "", "1 " + found},
      {"csv", utf16, "", "",
       "无法预统计（编码由服务端自动探测，文件疑似 UTF-16，本地无法按字节计数；传 --encoding 后仍需服务端解析）"},
      {"csv", utf16, "", "UTF-16LE", "无法预统计（编码 UTF-16LE 本地不支持解码，需上传后由服务端解析）"},
      {"csv", three, "ab", "", "无法预统计（分隔符 \"ab\" 无法识别，以服务端解析为准）"},
      {"csv", ascii, "；", "",
       "无法预统计（分隔符 '；' 是非 ASCII 字符而编码由服务端自动探测，本地无法确定其字节形式；传 --encoding "
       "可得到准确预统计）"},
      {"csv", chinese, "；", "", "1 行（不含表头）"},
      {"csv", ascii, "；", "utf-8", "1 行（不含表头）"},  // one field a line, but counted
      {"csv", gbk, "", "gb_2312", "3 " + found},
      {"csv", wide, ",", "", "1 行（不含表头）"},  // the sample is cut; the count reads on
      {"csv", three, "\"", "", "统计失败 (CSV 分隔符 '\"' 不可用（不能是 NUL、双引号、回车、换行或 U+FFFD）)"},
      {"csv", dir / "none.csv", ",", "", "统计失败 (open " + (dir / "none.csv") + ": no such file or directory)"},
  };
  // Several cases share a path, so the delimiter and encoding are printed too.
  for (const Case& c : cases)
    EXPECT_EQ(describeFileRowCount(c.kind, c.path, c.delimiter, c.encoding), c.want)
        << c.path << " " << c.delimiter << " " << c.encoding;
}

}  // namespace
}  // namespace datafile
