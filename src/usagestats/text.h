// Small text helpers of the usage statistics.
#pragma once

#include <string>
#include <string_view>

#include "base/strings.h"

namespace usagestats {

// Unicode white space trimmed from both ends, A-Z lowered.
using base::TrimSpace;
using base::ToLowerASCII;

std::string_view TrimTrailingSlashes(std::string_view s);
// The value of an environment variable, empty when unset.
std::string Getenv(const char* name);

}  // namespace usagestats
