#include "base/pathid.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(CheckPathSegment, RefusesWhatCouldLeaveThePathSegment) {
  struct Case {
    std::string id, want;  // want empty: accepted
  };
  const Case cases[] = {
      {"ds-1", ""},
      {"a b\tc", ""},  // white space inside is fine
      {"a.b:c-d_e", ""},
      {"...", ""},
      {"中文", ""},
      {"", "dsId 不能为空"},
      {" \t\n", "dsId 不能为空"},
      {"\xC2\xA0\xE3\x80\x80", "dsId 不能为空"},  // U+00A0 and U+3000
      {" ds", "dsId 不能包含首尾空白字符"},
      {"ds\n", "dsId 不能包含首尾空白字符"},
      {"ds\xE2\x80\x83", "dsId 不能包含首尾空白字符"},  // U+2003
      {" a/b", "dsId 不能包含首尾空白字符"},        // padding is told first
      {"a/b", "dsId 包含非法字符"},
      {"a?b", "dsId 包含非法字符"},
      {"a&b", "dsId 包含非法字符"},
      {"#", "dsId 包含非法字符"},
      {"a%2F", "dsId 包含非法字符"},
      {".", "dsId 包含非法字符"},
      {"..", "dsId 包含非法字符"},
      {"\xFF", ""},  // an invalid byte is not white space
  };
  for (const Case& c : cases) {
    auto r = CheckPathSegment("dsId", c.id);
    if (c.want.empty()) {
      EXPECT_TRUE(r.has_value()) << c.id << ": " << r.error().Text();
    } else {
      ASSERT_FALSE(r.has_value()) << c.id;
      EXPECT_EQ(r.error().Text(), c.want) << c.id;
    }
  }
}

}  // namespace
}  // namespace base
