/*
 * Writes code points as UTF-8 and checks, counts and repairs UTF-8 text. The reading functions
 * advance by the size DecodeRune reports; as that is at least 1, they reach the end on any input,
 * and an invalid byte costs one step.
 */
#include "base/utf8.h"

namespace base {


void AppendRune(std::string& out, char32_t r) {
  // Surrogates and values above U+10FFFF have no UTF-8 form, so U+FFFD is written in their place.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementRune;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool IsValidUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto d = DecodeRune(s, i);
    if (!d.valid) return false;
    i += d.size;
  }
  return true;
}

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += DecodeRune(s, i).size) ++n;
  return n;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  // Only a starting size: an invalid byte grows to the three bytes of U+FFFD.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto d = DecodeRune(s, i);
    if (d.valid)
      out.append(s.substr(i, d.size));
    else
      AppendRune(out, kReplacementRune);
    i += d.size;
  }
  return out;
}

}  // namespace base
