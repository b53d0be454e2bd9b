/*
 * Strips trailing slashes from a view and reads environment variables, treating unset and empty
 * ones alike.
 */
#include "usagestats/text.h"

#include <cstdlib>

namespace usagestats {

std::string_view TrimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace usagestats
