// JSON texts of test fixtures, decoded; a text that does not decode fails
// the test and gives a null value.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "base/json.h"

namespace testsupport {

inline base::json::Value ParseJSON(std::string_view text) {
  auto v = base::json::Parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : base::json::Value();
}

}  // namespace testsupport
