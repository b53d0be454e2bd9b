#include "base/strings.h"
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {
namespace {

// The run of valid multi-byte runes is what DecodeRune reads as valid, rune
// after rune, for every lead and second byte and the bytes that matter after.
TEST(UTF8, ValidMultiByteRunAgreesWithTheDecoder) {
  auto byDecoder = [](std::string_view s) {
    std::size_t i = 0;
    for (;;) {
      if (i >= s.size() || static_cast<unsigned char>(s[i]) < 0x80) break;
      const DecodedRune d = DecodeRune(s, i);
      if (!d.valid) break;
      i += d.size;
    }
    return i;
  };
  for (int c0 = 0x80; c0 < 0x100; ++c0)
    for (int c1 = 0; c1 < 0x100; ++c1)
      for (int c2 : {0x41, 0x80, 0xBF, 0xC0})
        for (int c3 : {0x41, 0x80, 0xBF}) {
          const char bytes[] = {static_cast<char>(c0), static_cast<char>(c1), static_cast<char>(c2), static_cast<char>(c3)};
          for (std::size_t len = 1; len <= 4; ++len) {
            const std::string_view s(bytes, len);
            ASSERT_EQ(ValidMultiByteRun(s, 0), byDecoder(s)) << c0 << " " << c1 << " " << c2 << " " << c3 << " " << len;
          }
        }
  EXPECT_EQ(ValidMultiByteRun("a中文\xC3\xA9😀b", 1), 3u + 3 + 2 + 4);
  EXPECT_EQ(ValidMultiByteRun("中\xE4\xB8", 0), 3u);
  EXPECT_EQ(ValidMultiByteRun("a中", 0), 0u);
}

TEST(Strings, TrimSpaceTrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\xC2\xA0 a b \xE3\x80\x80", "a b"},     // U+00A0 and U+3000 at the ends
      {"\xE2\x80\x8A" "x" "\xC2\x85", "x"},     // U+200A, U+0085
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},  // U+200B is no white space
      {" \xFF ", "\xFF"},                       // an invalid byte is kept
      {"\xE3\x80 ", "\xE3\x80"},                // so is a cut-off sequence
  };
  for (const Case& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

TEST(Strings, SplitFieldsAtRunsOfUnicodeWhiteSpace) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(SplitFields(""), V{});
  EXPECT_EQ(SplitFields(" \t\xE3\x80\x80 "), V{});
  EXPECT_EQ(SplitFields("  订单 \t日期\xC2\xA0>=  x "), (V{"订单", "日期", ">=", "x"}));
  EXPECT_EQ(SplitFields("a\xFF b\xE2\x80\x8B"), (V{"a\xFF", "b\xE2\x80\x8B"}));  // invalid bytes, U+200B stay
}

TEST(Strings, CaseMappings) {
  EXPECT_EQ(ToLowerASCII("AbZ-ÄÖ"), "abz-ÄÖ");
  EXPECT_EQ(ToUpperASCII("aBz-äı"), "ABZ-äı");
  EXPECT_EQ(ToLowerText("AbZ ÄRGER Ǆ"), "abz ärger ǆ");
  EXPECT_EQ(ToUpperText("abz ärger ǆ ı"), "ABZ ÄRGER Ǆ I");
  // Invalid bytes pass through unchanged, the text around them is mapped.
  EXPECT_EQ(ToLowerText("A\xFF" "B\xE3\x80"), "a\xFF" "b\xE3\x80");
  EXPECT_EQ(ToUpperText("a\xC0\x80" "b"), "A\xC0\x80" "B");
}

TEST(Strings, ParseDecimalInt) {
  struct Case {
    std::string in;
    bool ok;
    std::int64_t want;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"+5", true, 5},
      {"-7", true, -7},
      {"007", true, 7},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},  // out of range
      {"", false, 0},
      {"+", false, 0},
      {"+-5", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"0x10", false, 0},
      {"1.5", false, 0},
  };
  for (const Case& c : cases) {
    auto v = ParseDecimalInt(c.in);
    EXPECT_EQ(v.has_value(), c.ok) << c.in;
    if (v && c.ok) {
      EXPECT_EQ(*v, c.want) << c.in;
    }
  }
  EXPECT_EQ(ParseDecimalInt("99999999999999999999").error().Text(), "value out of range");
  EXPECT_EQ(ParseDecimalInt("x").error().Text(), "not an integer");
}

}  // namespace
}  // namespace base
