#include "usagestats/text.h"

#include <cstdlib>

#include "base/utf8.h"

namespace usagestats {
namespace {

bool IsUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Size of the valid rune that ends at `end`, or 0.
std::size_t RuneBefore(std::string_view s, std::size_t end, char32_t& r) {
  for (std::size_t n = 1; n <= 4 && n <= end; ++n) {
    base::DecodedRune d = base::DecodeRune(s, end - n);
    if (d.valid && d.size == n) {
      r = d.rune;
      return n;
    }
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    base::DecodedRune d = base::DecodeRune(s, b);
    if (!d.valid || !IsUnicodeSpace(d.rune)) break;
    b += d.size;
  }
  std::size_t e = s.size();
  while (e > b) {
    char32_t r = 0;
    std::size_t n = RuneBefore(s, e, r);
    if (n == 0 || !IsUnicodeSpace(r)) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view TrimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace usagestats
