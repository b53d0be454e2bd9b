/*
 * Measures text in terminal cells and cuts it to a given number of cells. DisplayWidth and
 * PrefixFittingWidth step through the text with DecodeRune and ask RuneDisplayWidth about valid
 * runes only. DisplayWidth first tries to get by without decoding, testing eight bytes at once.
 */
#include "base/width.h"

#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace base {

int RuneDisplayWidth(char32_t r) {
  if (r < 0x1100) return 1;
  if (r <= 0x115F) return 2;
  if (r == 0x2329 || r == 0x232A) return 2;
  if (r >= 0x2E80 && r <= 0xA4CF && r != 0x303F) return 2;
  if (r >= 0xAC00 && r <= 0xD7A3) return 2;
  if (r >= 0xF900 && r <= 0xFAFF) return 2;
  if (r >= 0xFE10 && r <= 0xFE19) return 2;
  if (r >= 0xFE30 && r <= 0xFE6F) return 2;
  if (r >= 0xFF00 && r <= 0xFF60) return 2;
  if (r >= 0xFFE0 && r <= 0xFFE6) return 2;
  return 1;
}

std::size_t DisplayWidth(std::string_view s) {
  // Text that is all ASCII, the usual cell, is as wide as it is long.
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    // memcpy reads the eight bytes at any alignment; the mask test below does not depend on byte
    // order.
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  // True only when the loop ran out of full words instead of breaking, so fewer than eight bytes
  // are left to check.
  if (i + 8 > s.size()) {
    unsigned char any = 0;
    for (std::size_t j = i; j < s.size(); ++j) any |= static_cast<unsigned char>(s[j]);
    if (any < 0x80) return s.size();
  }
  // The first i bytes were found to be ASCII, one cell each.
  std::size_t w = i;
  while (i < s.size()) {
    // Eight ASCII bytes at a time.
    if (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        w += 8;
        i += 8;
        continue;
      }
    }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++w;
      ++i;
      continue;
    }
    DecodedRune d = DecodeRune(s, i);
    w += d.valid ? static_cast<std::size_t>(RuneDisplayWidth(d.rune)) : 1;
    i += d.size;
  }
  return w;
}

std::size_t PrefixFittingWidth(std::string_view s, std::size_t width, std::size_t* used) {
  std::size_t w = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t size = 1;
    std::size_t cw = 1;
    if (c >= 0x80) {
      DecodedRune d = DecodeRune(s, i);
      size = d.size;
      cw = d.valid ? static_cast<std::size_t>(RuneDisplayWidth(d.rune)) : 1;
    }
    // A character that would cross the limit is left out whole: two wide characters with width 3
    // stop after the first, with w = 2.
    if (w + cw > width) break;
    w += cw;
    i += size;
  }
  if (used) *used = w;
  return i;
}

}  // namespace base
