#include "base/pathid.h"

#include "base/fmt.h"
#include "base/utf8.h"

namespace base {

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

namespace {

// Byte range of `s` without leading and trailing Unicode white space.
std::string_view TrimUnicodeSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    DecodedRune d = DecodeRune(s, begin);
    if (!d.valid || !IsUnicodeSpace(d.rune)) break;
    begin += d.size;
  }
  std::size_t end = begin;  // end of the last rune that is not white space
  for (std::size_t pos = begin; pos < s.size();) {
    DecodedRune d = DecodeRune(s, pos);
    pos += d.size;
    if (!d.valid || !IsUnicodeSpace(d.rune)) end = pos;
  }
  return s.substr(begin, end - begin);
}

}  // namespace

Result<void> CheckPathSegment(std::string_view label, std::string_view id) {
  std::string_view trimmed = TrimUnicodeSpace(id);
  if (trimmed.empty()) return Fail(Errorf("%s 不能为空", label));
  if (trimmed.size() != id.size()) return Fail(Errorf("%s 不能包含首尾空白字符", label));
  if (id.find_first_of("/?&#%") != std::string_view::npos || id == "." || id == "..")
    return Fail(Errorf("%s 包含非法字符", label));
  return {};
}

}  // namespace base
