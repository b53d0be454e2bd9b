// Just enough of web addresses for the usage event: the host of a base
// address, and the collector's address with its query members set.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace usagestats {

struct URL {
  std::string scheme;  // lower-cased
  std::string userinfo;
  std::string host;  // host[:port] as written
  std::string path;
  std::string rawQuery;
  std::string fragment;
  bool hasAuthority = false;

  std::string Hostname() const;  // host without port or brackets
  std::string String() const;
};

// Parses an absolute or relative address; none on text that is no address
// (control characters, a bad port or escape).
std::optional<URL> ParseURL(std::string_view s);

using QueryValues = std::vector<std::pair<std::string, std::string>>;
QueryValues ParseQuery(std::string_view rawQuery);
// Names in ascending order, values in their order, each escaped as in forms.
std::string EncodeQuery(const QueryValues& values);
// Replaces every member named `name` by one with `value`.
void SetQuery(QueryValues& values, const std::string& name, const std::string& value);

}  // namespace usagestats
