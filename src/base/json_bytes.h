// Tests on eight bytes at once that the JSON decoder and writers use to pass
// over plain runs of a string (the classic tests for a zero byte and for a
// byte below a bound, on a 64-bit word).
#pragma once

#include <cstdint>

namespace base::json {

inline constexpr std::uint64_t kByteOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kByteHighs = 0x8080808080808080ULL;

// The high bit of each byte of `x` that equals `c` is set (and maybe of a
// byte after it: enough to tell whether any does).
constexpr std::uint64_t BytesEqual(std::uint64_t x, unsigned char c) {
  const std::uint64_t v = x ^ (kByteOnes * c);
  return (v - kByteOnes) & ~v & kByteHighs;
}

// Whether any of the eight bytes is a quote, a backslash, a control byte or
// a byte of a multi-byte rune: what ends a plain run of a string.
constexpr bool NeedsALook(std::uint64_t x) {
  const std::uint64_t below20 = (x - kByteOnes * 0x20) & ~x & kByteHighs;
  return (BytesEqual(x, '"') | BytesEqual(x, '\\') | below20 | (x & kByteHighs)) != 0;
}

// The same, with "<", ">" and "&" also ending a run.
constexpr bool NeedsALookHTML(std::uint64_t x) {
  return NeedsALook(x) || (BytesEqual(x, '<') | BytesEqual(x, '>') | BytesEqual(x, '&')) != 0;
}

}  // namespace base::json
