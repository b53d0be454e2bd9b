// Text helpers used across the modules: white-space trimming, case mapping
// and query escaping. Invalid UTF-8 bytes are never white space and are
// kept as they are by the case mappings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

// Unicode white space: the ASCII blanks \t \n \v \f \r and space, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsUnicodeSpace(char32_t r);

// `s` without leading and trailing Unicode white space (a view into `s`).
std::string_view TrimSpace(std::string_view s);

// The words of `s`: the pieces between runs of Unicode white space, as
// views into `s`; none for a text of white space alone.
std::vector<std::string_view> SplitFields(std::string_view s);

// Only A-Z and a-z change; every other byte stays.
std::string ToLowerASCII(std::string_view s);
std::string ToUpperASCII(std::string_view s);

// The Unicode simple case mapping of each character, as the C library's
// UTF-8 locale knows it (so "Ǆ" lowers to "ǆ" and a dotless "ı" uppers to
// "I"); ASCII is mapped even without that locale.
std::string ToLowerText(std::string_view s);
std::string ToUpperText(std::string_view s);

// The texts joined by `sep`.
std::string Join(const std::vector<std::string>& items, std::string_view sep);

// Form encoding of one query key or value: letters, digits and "-_.~" stay,
// a blank becomes "+", every other byte "%XX".
std::string QueryEscape(std::string_view s);

// Appends "%XX" for one byte, with upper-case hex digits.
void AppendPercentByte(std::string& out, unsigned char c);

// A whole decimal number with an optional sign ("+5", "-7", "007"), nothing
// else around it; fails with "not an integer" or "value out of range".
Result<std::int64_t> ParseDecimalInt(std::string_view s);

// The last element of a path: what follows its last "/" (or its last "/" or
// backslash when `windows`); the whole path when it has no separator.
std::string_view BaseName(std::string_view path, bool windows);

}  // namespace base
