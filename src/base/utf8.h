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

DecodedRune DecodeRune(std::string_view s, std::size_t pos);
void AppendRune(std::string& out, char32_t r);
bool IsValidUTF8(std::string_view s);
// The number of code points, an invalid byte counting as one.
std::size_t RuneCount(std::string_view s);
// Each invalid byte sequence becomes U+FFFD.
std::string ToValidUTF8(std::string_view s);

}  // namespace base
