// Small text helpers of the usage statistics.
#pragma once

#include <string>
#include <string_view>

namespace usagestats {

// Trims Unicode white space from both ends.
std::string_view TrimSpace(std::string_view s);
std::string ToLowerASCII(std::string_view s);
std::string_view TrimTrailingSlashes(std::string_view s);
// The value of an environment variable, empty when unset.
std::string Getenv(const char* name);

}  // namespace usagestats
