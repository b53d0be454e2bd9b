/*
 * Handles text as UTF-8 held in plain strings. Trimming, word splitting and the Unicode case
 * mappings step through it with DecodeRune, moving on by the size it reports, while the ASCII
 * mappings, escaping and number parsing work on single bytes. TrimSpace, SplitFields and BaseName
 * return views, so the text passed in must outlive their results.
 */
#include "base/strings.h"

#include <charconv>
#include <locale.h>
#include <wctype.h>

#include "base/utf8.h"

namespace base {
namespace {

// Null when the C library has no UTF-8 locale.
locale_t UTF8Locale() {
  // Made once on first use and kept for the life of the program; the static's initialization is
  // thread-safe.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return utf8;
}

// Maps one rune at a time: ASCII through mapASCII, the rest through mapWide, and invalid bytes
// copied as they are. The result may differ in length from s, so the reserve is only a first
// guess.
template <class MapASCII, class MapWide>
std::string MapRunes(std::string_view s, MapASCII mapASCII, MapWide mapWide) {
  locale_t utf8 = UTF8Locale();
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    if (!d.valid) {
      out.append(s.substr(i, d.size));
    } else if (d.rune < 0x80) {
      out += mapASCII(static_cast<char>(d.rune));
    } else {
      // Without the locale, runes beyond ASCII are written back unchanged.
      AppendRune(out, utf8 ? static_cast<char32_t>(mapWide(static_cast<wint_t>(d.rune), utf8)) : d.rune);
    }
    i += d.size;
  }
  return out;
}

char LowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperASCII(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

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

std::string_view TrimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    DecodedRune d = DecodeRune(s, begin);
    if (!d.valid || !IsUnicodeSpace(d.rune)) break;
    begin += d.size;
  }
  // Scans forward because runes are decoded from their first byte. For "a b " end becomes 1 after
  // a and 3 after b, and the last blank leaves it there, so inner white space survives.
  std::size_t end = begin;  // end of the last rune that is not white space
  for (std::size_t pos = begin; pos < s.size();) {
    DecodedRune d = DecodeRune(s, pos);
    pos += d.size;
    if (!d.valid || !IsUnicodeSpace(d.rune)) end = pos;
  }
  return s.substr(begin, end - begin);
}

std::vector<std::string_view> SplitFields(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;  // start of the word being read
  for (std::size_t pos = 0; pos < s.size();) {
    DecodedRune d = DecodeRune(s, pos);
    if (d.valid && IsUnicodeSpace(d.rune)) {
      // In a run of blanks only the first one closes a word; npos then keeps the others from
      // adding empty ones.
      if (start != std::string_view::npos) words.push_back(s.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += d.size;
  }
  // A word that reaches the end of the text has no blank to close it.
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerASCII(c);
  return out;
}

std::string ToUpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperASCII(c);
  return out;
}

// Passes a lambda because the mapping also needs the locale handle, which MapRunes supplies.
std::string ToLowerText(std::string_view s) {
  return MapRunes(s, LowerASCII, [](wint_t r, locale_t l) { return towlower_l(r, l); });
}

std::string ToUpperText(std::string_view s) {
  return MapRunes(s, UpperASCII, [](wint_t r, locale_t l) { return towupper_l(r, l); });
}

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

void AppendPercentByte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

std::string QueryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Works on bytes, not runes, so a two-byte character becomes two escapes: "é" gives %C3%A9.
  // Unsigned, so that the shift in AppendPercentByte yields an index from 0 to 15.
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      AppendPercentByte(out, c);
    }
  }
  return out;
}

Result<std::int64_t> ParseDecimalInt(std::string_view s) {
  std::string_view digits = s;
  // from_chars takes a minus but no plus, so the plus is removed here. The check after it refuses
  // "+-5", which would otherwise parse as -5.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return Fail(NewError("not an integer"));
  }
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range) return Fail(NewError("value out of range"));
  // An empty text or a lone sign sets ec; "12a" parses as 12 but stops before the end, so it is
  // refused too.
  if (ec != std::errc() || end != digits.data() + digits.size()) return Fail(NewError("not an integer"));
  return v;
}

std::string_view BaseName(std::string_view path, bool windows) {
  const std::size_t cut = windows ? path.find_last_of("/\\") : path.find_last_of('/');
  // A path that ends in a separator gives an empty name: "a/b/" has nothing after its last slash.
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace base
