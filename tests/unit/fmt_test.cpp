/*
 * Compares formatted strings with literal results, then checks which verb lets an error made from
 * a format keep a link to the error passed in.
 */
#include "base/fmt.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Fmt, VerbsAndFlags) {
  struct Case {
    std::string got, want;
  };
  Error inner = NewError("boom");
  // A half rounds to the even neighbour: 12.5 gives 12, 13.5 gives 14. Under %v, 123456 and 0.0001
  // stay plain while 1e6 and 0.00001 take an exponent.
  const Case cases[] = {
      {Format("%s=%d", "a", 5), "a=5"},
      {Format("%q", "a\"b\\c\n"), "\"a\\\"b\\\\c\\n\""},
      {Format("%q", "中文\x01"), "\"中文\\x01\""},
      {Format("%q", std::string("\xff")), "\"\\xff\""},
      {Format("%v %t", true, false), "true false"},
      {Format("k_%03d", 7), "k_007"},
      {Format("%.0f%%", 12.5), "12%"},
      {Format("%.0f", 13.5), "14"},
      {Format("%v", 1e6), "1e+06"},
      {Format("%v", 1234567.0), "1.234567e+06"},
      {Format("%v", 0.00001), "1e-05"},
      {Format("%v", 0.0001), "0.0001"},
      {Format("%v", 123456.0), "123456"},
      {Format("%v", 1.5), "1.5"},
      {Format("%w", inner), "boom"},
      {Format("%-4s|", "ab"), "ab  |"},
      {Format("%02X", 10), "0A"},
      {Format("100%%"), "100%"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Fmt, ErrorfWrapsOnlyWithW) {
  Error inner = NewError("inner");
  Error w = Errorf("outer: %w", inner);
  Error v = Errorf("outer: %v", inner);
  EXPECT_EQ(w.Text(), "outer: inner");
  EXPECT_EQ(v.Text(), "outer: inner");
  // Both texts are equal, so only Is shows that %v kept the words but not the link.
  EXPECT_TRUE(w.Is(inner));
  EXPECT_FALSE(v.Is(inner));
  EXPECT_FALSE(Errorf("x").Is(inner));
}

}  // namespace
}  // namespace base
