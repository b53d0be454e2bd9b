#include "base/utf8.h"

namespace base {

DecodedRune DecodeRune(std::string_view s, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const std::size_t n = s.size() - pos;
  const unsigned char c0 = at(pos);
  if (c0 < 0x80) return {c0, 1, true};
  const DecodedRune bad{kReplacementRune, 1, false};
  auto cont = [&](std::size_t i) { return pos + i < s.size() && (at(pos + i) & 0xC0) == 0x80; };
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (n < 2 || !cont(1)) return bad;
    return {static_cast<char32_t>(((c0 & 0x1F) << 6) | (at(pos + 1) & 0x3F)), 2, true};
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (n < 3 || !cont(1) || !cont(2)) return bad;
    const unsigned char c1 = at(pos + 1);
    if (c0 == 0xE0 && c1 < 0xA0) return bad;
    if (c0 == 0xED && c1 > 0x9F) return bad;  // surrogates
    return {static_cast<char32_t>(((c0 & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (at(pos + 2) & 0x3F)), 3,
            true};
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (n < 4 || !cont(1) || !cont(2) || !cont(3)) return bad;
    const unsigned char c1 = at(pos + 1);
    if (c0 == 0xF0 && c1 < 0x90) return bad;
    if (c0 == 0xF4 && c1 > 0x8F) return bad;
    return {static_cast<char32_t>(((c0 & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((at(pos + 2) & 0x3F) << 6) |
                                  (at(pos + 3) & 0x3F)),
            4, true};
  }
  return bad;
}

void AppendRune(std::string& out, char32_t r) {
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
