// The outcome column of a case table: success, or an error whose text
// begins with the expected one.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "base/error.h"

namespace testsupport {

// `err` null: `r` must succeed; otherwise fail with a text that starts
// with `err` (all of it when `exact`).
template <class T>
void ExpectOutcome(const base::Result<T>& r, const char* err, bool exact = true) {
  if (!err) {
    EXPECT_TRUE(r) << r.error().Text();
    return;
  }
  ASSERT_FALSE(r) << "expected: " << err;
  if (exact)
    EXPECT_EQ(r.error().Text(), err);
  else
    EXPECT_TRUE(std::string_view(r.error().Text()).starts_with(err)) << r.error().Text();
}

}  // namespace testsupport
