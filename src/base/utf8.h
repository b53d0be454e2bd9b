// UTF-8 decoding and encoding, with Go's rules: an invalid or truncated
// sequence decodes as U+FFFD of width one byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kReplacementRune = 0xFFFD;

struct DecodedRune {
  char32_t rune;
  std::size_t size;  // bytes consumed, at least 1
  bool valid;
};

// Inline: the decoder, the writers and the width of table cells call it
// for every byte that is not ASCII.
inline DecodedRune DecodeRune(std::string_view s, std::size_t pos) {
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
void AppendRune(std::string& out, char32_t r);

// The bytes of the valid multi-byte runes that follow one another from
// `pos` on (0 when the byte there is ASCII or starts an invalid sequence):
// the rules of DecodeRune, without working out the runes.
inline std::size_t ValidMultiByteRun(std::string_view s, std::size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = pos;
  for (;;) {
    if (i >= n) break;
    const unsigned char c0 = p[i];
    if (c0 >= 0xE0 && c0 <= 0xEF) {
      if (n - i < 3) break;
      const unsigned char c1 = p[i + 1];
      if ((c1 & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) break;
      if ((c0 == 0xE0 && c1 < 0xA0) || (c0 == 0xED && c1 > 0x9F)) break;
      i += 3;
    } else if (c0 >= 0xC2 && c0 <= 0xDF) {
      if (n - i < 2 || (p[i + 1] & 0xC0) != 0x80) break;
      i += 2;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
      if (n - i < 4) break;
      const unsigned char c1 = p[i + 1];
      if ((c1 & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80 || (p[i + 3] & 0xC0) != 0x80) break;
      if ((c0 == 0xF0 && c1 < 0x90) || (c0 == 0xF4 && c1 > 0x8F)) break;
      i += 4;
    } else {
      break;
    }
  }
  return i - pos;
}
bool IsValidUTF8(std::string_view s);
// The number of code points, an invalid byte counting as one.
std::size_t RuneCount(std::string_view s);
// Each invalid byte sequence becomes U+FFFD.
std::string ToValidUTF8(std::string_view s);

}  // namespace base
