// JSON values for tests, written as text.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "base/json.h"

namespace testsupport {

// The value `text` decodes to; a text that does not decode fails the test
// and gives null.
inline base::json::Value JSONValue(std::string_view text) {
  auto v = base::json::Parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : base::json::Value();
}

}  // namespace testsupport
