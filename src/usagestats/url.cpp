/*
 * Splits addresses into parts, joins them again and edits form-style queries. ParseURL peels off
 * fragment, scheme, query and authority in that order and leaves the path; apart from the
 * lower-cased scheme the parts stay as written, and Hostname decodes the host on request. Queries
 * travel as a list of decoded pairs from ParseQuery through SetQuery to EncodeQuery, whose result
 * can be stored in rawQuery for String.
 */
#include "usagestats/url.h"

#include <algorithm>
#include <cctype>

#include "base/strings.h"
#include "usagestats/text.h"

namespace usagestats {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape needs two hex digits after it, so a trailing "%4" is refused.
bool ValidEscapes(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == '%' && (i + 2 >= s.size() || HexValue(s[i + 1]) < 0 || HexValue(s[i + 2]) < 0)) return false;
  return true;
}

// "%2F" gives 2 * 16 + 15 = 47, a slash. Plus signs become spaces in queries only; the host is
// decoded with `plusIsSpace` off.
std::optional<std::string> Unescape(std::string_view s, bool plusIsSpace) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || HexValue(s[i + 1]) < 0 || HexValue(s[i + 2]) < 0) return std::nullopt;
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else if (s[i] == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

// An empty port passes, since all_of holds for an empty range; "host:" is therefore accepted.
bool ValidPort(std::string_view port) {
  return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ValidScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

std::optional<URL> ParseURL(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  URL u;
  // The fragment goes first because a ":" or "?" after the "#" belongs to it.
  if (auto hash = s.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(s.substr(hash + 1));
    s = s.substr(0, hash);
  }
  if (auto colon = s.find(':'); colon != std::string_view::npos && colon > 0) {
    std::string_view scheme = s.substr(0, colon);
    // A colon behind a slash or question mark is part of the path or query: "/a:b" stays a
    // relative address, whereas "1a:b" is refused for its bad scheme.
    if (scheme.find_first_of("/?") == std::string_view::npos) {
      if (!ValidScheme(scheme)) return std::nullopt;
      u.scheme = ToLowerASCII(scheme);
      s = s.substr(colon + 1);
    }
  }
  if (auto q = s.find('?'); q != std::string_view::npos) {
    u.rawQuery = std::string(s.substr(q + 1));
    s = s.substr(0, q);
  }
  if (s.substr(0, 2) == "//") {
    u.hasAuthority = true;
    s = s.substr(2);
    std::size_t end = s.find('/');
    std::string_view authority = s.substr(0, end);
    s = end == std::string_view::npos ? std::string_view() : s.substr(end);
    // The last "@" separates, so "u@v@host" yields userinfo "u@v" and host "host".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      u.userinfo = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    std::string_view hostPart = authority;
    if (!hostPart.empty() && hostPart.front() == '[') {
      auto close = hostPart.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      std::string_view rest = hostPart.substr(close + 1);
      // Behind a bracketed IPv6 address only a port may follow; the colons inside the brackets
      // must not be taken for a port separator.
      if (!rest.empty() && (rest.front() != ':' || !ValidPort(rest.substr(1)))) return std::nullopt;
    } else if (auto colon = hostPart.rfind(':'); colon != std::string_view::npos) {
      if (!ValidPort(hostPart.substr(colon + 1))) return std::nullopt;
    }
    if (hostPart.find_first_of(" <>\"{}|\\^`") != std::string_view::npos) return std::nullopt;
    if (!ValidEscapes(hostPart)) return std::nullopt;
    u.host = std::string(hostPart);
  }
  if (!ValidEscapes(s)) return std::nullopt;
  u.path = std::string(s);
  return u;
}

std::string URL::Hostname() const {
  std::string_view h = host;
  if (!h.empty() && h.front() == '[') {
    auto close = h.find(']');
    // For "[::1]:80" the bracket closes at 4, and the 3 characters from index 1 are "::1".
    return std::string(h.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  if (auto colon = h.rfind(':'); colon != std::string_view::npos && ValidPort(h.substr(colon + 1)))
    h = h.substr(0, colon);
  // Decoding comes after the port is cut off, so an escaped colon isn't mistaken for the
  // separator.
  auto unescaped = Unescape(h, false);
  return unescaped ? *unescaped : std::string(h);
}

std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (hasAuthority) {
    out += "//";
    if (!userinfo.empty()) out += userinfo + "@";
    out += host;
  }
  out += path;
  // An empty query or fragment loses its marker: "/a?" comes back as "/a".
  if (!rawQuery.empty()) out += "?" + rawQuery;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

QueryValues ParseQuery(std::string_view raw) {
  QueryValues out;
  while (!raw.empty()) {
    std::size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    // Unusable pairs, here and at the failed decoding below, are skipped without giving up the
    // rest of the query.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    std::size_t eq = pair.find('=');
    auto name = Unescape(pair.substr(0, eq), true);
    // Only the first "=" splits, so "a=b=c" gives "b=c"; a name without "=" gets an empty value.
    auto value = Unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (!name || !value) continue;
    out.emplace_back(std::move(*name), std::move(*value));
  }
  return out;
}

std::string EncodeQuery(const QueryValues& values) {
  QueryValues sorted = values;
  // The stable sort keeps repeated names in their original order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [k, v] : sorted) {
    if (!out.empty()) out += '&';
    out += base::QueryEscape(k) + "=" + base::QueryEscape(v);
  }
  return out;
}

// The new pair lands at the end, whatever position the old one had; EncodeQuery sorts, so this
// doesn't show in the address.
void SetQuery(QueryValues& values, const std::string& name, const std::string& value) {
  std::erase_if(values, [&](const auto& kv) { return kv.first == name; });
  values.emplace_back(name, value);
}

}  // namespace usagestats
