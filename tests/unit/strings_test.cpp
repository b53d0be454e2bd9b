#include "base/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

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

TEST(Strings, CaseMappings) {
  EXPECT_EQ(ToLowerASCII("AbZ-ÄÖ"), "abz-ÄÖ");
  EXPECT_EQ(ToUpperASCII("aBz-äı"), "ABZ-äı");
  EXPECT_EQ(ToLowerText("AbZ ÄRGER Ǆ"), "abz ärger ǆ");
  EXPECT_EQ(ToUpperText("abz ärger ǆ ı"), "ABZ ÄRGER Ǆ I");
  // Invalid bytes pass through unchanged, the text around them is mapped.
  EXPECT_EQ(ToLowerText("A\xFF" "B\xE3\x80"), "a\xFF" "b\xE3\x80");
  EXPECT_EQ(ToUpperText("a\xC0\x80" "b"), "A\xC0\x80" "B");
}

}  // namespace
}  // namespace base
