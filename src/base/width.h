// Terminal display widths of UTF-8 text: East Asian wide and full-width
// characters take two cells, every other character one.
#pragma once

#include <cstddef>
#include <string_view>

namespace base {

// 2 for the wide ranges (Hangul Jamo initials, CJK radicals to Yi except
// U+303F, Hangul syllables, CJK compatibility ideographs, vertical and small
// forms, full-width forms and signs), else 1. Characters above U+FFFF and
// combining marks count one cell as well.
int RuneDisplayWidth(char32_t r);

// Sum over the characters; each byte of an invalid sequence counts one cell.
std::size_t DisplayWidth(std::string_view s);

// The byte length of the longest leading part of `s`, in whole characters,
// whose display width is at most `width`; `*used` gets that width.
std::size_t PrefixFittingWidth(std::string_view s, std::size_t width, std::size_t* used = nullptr);

}  // namespace base
