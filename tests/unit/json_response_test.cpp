/*
 * Feeds texts to unwrapJSON and looks at what comes back: an object or null decodes, and the other
 * kinds of document tried here fail with a prefixed message that keeps the decoder's error as its
 * cause. The decoded value then goes to payloadOf, which steps into "response" when that is an
 * object and otherwise stays at the top. prettyJSON serves to tell null from an empty object.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "output/prettyjson.h"

namespace base::json {
namespace {

using output::prettyJSON;

TEST(UnwrapJSON, DecodesObjectsOnly) {
  struct Case {
    const char* in;
    const char* err;  // empty: decodes
  };
  const Case cases[] = {
      {"", "解析 JSON 失败: unexpected end of JSON input"},
      {"[]", "解析 JSON 失败: cannot unmarshal array into object"},
      {"\"text\"", "解析 JSON 失败: cannot unmarshal string into object"},
      {"12", "解析 JSON 失败: cannot unmarshal number into object"},
      {"true", "解析 JSON 失败: cannot unmarshal bool into object"},
      {"{} x", "解析 JSON 失败: invalid character 'x' after top-level value"},
      {"<html>", "解析 JSON 失败: invalid character '<' looking for beginning of value"},
      {" {\"a\":1}\r\n", ""},
  };
  for (const auto& c : cases) {
    auto v = unwrapJSON(c.in);
    if (*c.err) {
      ASSERT_FALSE(v.has_value()) << c.in;
      EXPECT_EQ(v.error().Text(), c.err);
      EXPECT_FALSE(v.error().Cause().Empty());  // the decoder's error stays reachable
    } else {
      EXPECT_TRUE(v.has_value()) << c.in;
    }
  }
}

TEST(UnwrapJSON, NullIsAnAbsentObject) {
  auto null = unwrapJSON("null");
  ASSERT_TRUE(null.has_value());
  EXPECT_TRUE(null->IsNull());
  // A null document still reads as an object without members, so a caller can look fields up
  // without testing for null first.
  EXPECT_TRUE(null->AsObject().empty());
  EXPECT_EQ(prettyJSON(*null), "null");

  auto empty = unwrapJSON("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->IsObject());
  EXPECT_FALSE(empty->IsNull());
  EXPECT_EQ(prettyJSON(*empty), "{}");

  // Nothing is unwrapped: the caller picks "response".
  auto outer = unwrapJSON(R"({"response":{"id":"x"},"status":200})");
  ASSERT_TRUE(outer.has_value());
  EXPECT_EQ(outer->AsObject().size(), 2u);
  EXPECT_EQ((*outer)["response"]["id"].AsString(), "x");
  EXPECT_EQ(payloadOf(*outer)["id"].AsString(), "x");
  for (const char* whole : {R"({"response":[1],"id":"y"})", R"({"response":null,"id":"y"})", R"({"id":"y"})"}) {
    auto v = unwrapJSON(whole);
    ASSERT_TRUE(v.has_value());
    // Addresses are compared, not contents: with an array, a null or nothing under "response",
    // payloadOf must return a reference to the value it was given, not a copy.
    EXPECT_EQ(&payloadOf(*v), &*v) << whole;
  }
}

}  // namespace
}  // namespace base::json
