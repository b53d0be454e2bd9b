/*
 * Turns a format and a list of typed arguments into text, and quotes strings and prints floats.
 * FormatImpl scans the format once, fills a Spec for each directive, takes the next argument, and
 * sends it through Render for its text and Pad for its width. Sprintf and ErrorfList share that
 * path, but only ErrorfList asks for the %w argument, to make it the cause. Arguments hold views
 * and pointers, so what they refer to must live until the call returns.
 */
#include "base/fmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/utf8.h"

namespace base {
namespace {

// One parsed directive. A width or precision of -1 means none was given, which is not the same as
// an explicit 0.
struct Spec {
  bool minus = false;
  bool zero = false;
  int width = -1;
  int precision = -1;
  char verb = 0;
};

std::string IntText(const Arg& a) {
  if (a.kind == Arg::Kind::kInt) return std::to_string(a.i);
  return std::to_string(a.u);
}

std::string HexText(const Arg& a, bool upper) {
  char buf[32];
  unsigned long long v = a.kind == Arg::Kind::kInt ? static_cast<unsigned long long>(a.i) : a.u;
  bool neg = a.kind == Arg::Kind::kInt && a.i < 0;
  // Negating the lowest 64-bit integer would overflow, so 1 is added before the negation and again
  // after the cast: -255 gives 254 + 1 = 255, printed as -ff.
  if (neg) v = static_cast<unsigned long long>(-(a.i + 1)) + 1;
  std::snprintf(buf, sizeof buf, upper ? "%llX" : "%llx", v);
  return (neg ? "-" : "") + std::string(buf);
}

std::string HexBytes(std::string_view s, bool upper) {
  static const char* lo = "0123456789abcdef";
  static const char* up = "0123456789ABCDEF";
  const char* d = upper ? up : lo;
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// The natural (%v) text of an argument.
std::string ValueText(const Arg& a) {
  switch (a.kind) {
    case Arg::Kind::kText: return std::string(a.text);
    case Arg::Kind::kInt:
    case Arg::Kind::kUint: return IntText(a);
    case Arg::Kind::kFloat: return FormatFloatShortest(a.f);
    case Arg::Kind::kBool: return a.b ? "true" : "false";
    case Arg::Kind::kError: return a.err->Empty() ? "<nil>" : a.err->Text();
  }
  return {};
}

// A verb that doesn't suit the argument's kind falls back to the natural text, so %d of a string
// prints the string.
std::string Render(const Spec& sp, const Arg& a) {
  switch (sp.verb) {
    case 'q':
      if (a.kind == Arg::Kind::kText) return Quote(a.text);
      if (a.kind == Arg::Kind::kError) return Quote(ValueText(a));
      return ValueText(a);
    case 'd':
      if (a.kind == Arg::Kind::kInt || a.kind == Arg::Kind::kUint) return IntText(a);
      if (a.kind == Arg::Kind::kFloat) return std::to_string(static_cast<long long>(a.f));
      return ValueText(a);
    case 'f':
      if (a.kind == Arg::Kind::kFloat) return FormatFloatFixed(a.f, sp.precision < 0 ? 6 : sp.precision);
      if (a.kind == Arg::Kind::kInt || a.kind == Arg::Kind::kUint)
        return FormatFloatFixed(a.kind == Arg::Kind::kInt ? static_cast<double>(a.i) : static_cast<double>(a.u),
                                sp.precision < 0 ? 6 : sp.precision);
      return ValueText(a);
    case 'x':
    case 'X':
      if (a.kind == Arg::Kind::kInt || a.kind == Arg::Kind::kUint) return HexText(a, sp.verb == 'X');
      if (a.kind == Arg::Kind::kText) return HexBytes(a.text, sp.verb == 'X');
      return ValueText(a);
    default: {
      std::string s = ValueText(a);
      if (sp.verb == 's' && sp.precision >= 0 && a.kind == Arg::Kind::kText) {
        // precision truncates to that many runes
        std::size_t i = 0;
        // Steps over whole characters, so a multi-byte one is never split: %.2s of "héllo" keeps
        // "hé", which is three bytes.
        for (int n = 0; n < sp.precision && i < s.size(); ++n) i += DecodeRune(s, i).size;
        s.resize(i);
      }
      return s;
    }
  }
}

std::string Pad(const Spec& sp, const Arg& a, std::string s) {
  if (sp.width < 0) return s;
  // The width is measured in characters, not bytes, and can only add fill, never cut the text.
  std::size_t n = RuneCount(s);
  if (n >= static_cast<std::size_t>(sp.width)) return s;
  std::size_t fill = static_cast<std::size_t>(sp.width) - n;
  const bool numeric = a.kind == Arg::Kind::kInt || a.kind == Arg::Kind::kUint || a.kind == Arg::Kind::kFloat;
  // Checked before the zero flag, so with both flags the fill is spaces on the right.
  if (sp.minus) return s + std::string(fill, ' ');
  if (sp.zero && numeric) {
    // Zeros go between the sign and the digits: -5 at width 4 becomes -005.
    std::size_t signEnd = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    return s.substr(0, signEnd) + std::string(fill, '0') + s.substr(signEnd);
  }
  return std::string(fill, ' ') + s;
}

// `wrapped` is null when the caller wants no cause. Arguments beyond the last directive are
// ignored, and a directive with no argument left prints a marker such as %!d(MISSING).
std::string FormatImpl(std::string_view format, std::initializer_list<Arg> args, const Error** wrapped) {
  std::string out;
  out.reserve(format.size() + 16);
  auto it = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    std::size_t start = i;
    Spec sp;
    ++i;
    for (; i < format.size(); ++i) {
      // Flags may repeat and come in any order. '+', ' ' and '#' are accepted but change nothing.
      if (format[i] == '-') sp.minus = true;
      else if (format[i] == '0') sp.zero = true;
      else if (format[i] == '+' || format[i] == ' ' || format[i] == '#') continue;
      else break;
    }
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      // The first digit has to replace the -1 rather than extend it: "12" takes the width from -1
      // to 1 to 12.
      sp.width = (sp.width < 0 ? 0 : sp.width * 10) + (format[i] - '0');
      ++i;
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A point with no digits after it means precision 0, so %.f prints no decimals.
      sp.precision = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        sp.precision = sp.precision * 10 + (format[i] - '0');
        ++i;
      }
    }
    // The format ended inside a directive, so its text is copied as it stands, percent sign
    // included.
    if (i >= format.size()) {
      out += format.substr(start);
      break;
    }
    sp.verb = format[i];
    // Handled before an argument is taken, so %% uses none up.
    if (sp.verb == '%') {
      out += '%';
      continue;
    }
    if (it == args.end()) {
      out += "%!";
      out += sp.verb;
      out += "(MISSING)";
      continue;
    }
    const Arg& a = *it++;
    // This points at the caller's Error rather than a copy, so it is good only while the argument
    // list lives; ErrorfList copies it before returning.
    if (sp.verb == 'w' && a.kind == Arg::Kind::kError && wrapped && !*wrapped) *wrapped = a.err;
    out += Pad(sp, a, Render(sp, a));
  }
  return out;
}

}  // namespace

std::string Sprintf(std::string_view format, std::initializer_list<Arg> args) {
  return FormatImpl(format, args, nullptr);
}

Error ErrorfList(std::string_view format, std::initializer_list<Arg> args) {
  const Error* wrapped = nullptr;
  std::string text = FormatImpl(format, args, &wrapped);
  // %w of an empty error leaves no cause, just a plain error whose text shows <nil>.
  if (wrapped && !wrapped->Empty()) return WrapText(std::move(text), *wrapped);
  return NewError(std::move(text));
}

// Works by exclusion: a code point that no test rejects counts as printable, even one with no
// character assigned to it.
bool IsPrintableRune(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r >= 0x80 && r <= 0xA0) return false;  // C1 controls and no-break space
  if (r == 0xAD) return false;                // soft hyphen
  if (r >= 0x600 && r <= 0x605) return false;
  if (r == 0x61C || r == 0x6DD || r == 0x70F || r == 0x180E) return false;
  if (r >= 0x2000 && r <= 0x200F) return false;  // spaces and zero-width marks
  if (r >= 0x2028 && r <= 0x202F) return false;
  if (r >= 0x205F && r <= 0x206F) return false;
  if (r == 0x3000) return false;
  if (r >= 0xD800 && r <= 0xDFFF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  if (r == 0xFEFF) return false;
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  if (r == 0xFFFE || r == 0xFFFF) return false;
  if (r >= 0xE0000 && r <= 0xE007F) return false;  // tags
  if (r >= 0xF0000) return false;                    // private use planes
  return r <= 0x10FFFF;
}

namespace {

// One character of a quoted text; `quote` is the quoting character.
void AppendQuotedRune(std::string& out, char32_t r, std::string_view utf8, char quote) {
  char buf[16];
  // Only the quoting character in use is escaped, so a double quote inside single quotes stays
  // bare.
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (IsPrintableRune(r)) {
    out.append(utf8);
  } else if (r < 0x20 || r == 0x7F) {
    std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(r));
    out += buf;
  } else if (r < 0x10000) {
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
    out += buf;
  } else {
    std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(r));
    out += buf;
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    if (!d.valid) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
      // An invalid sequence uses up one byte and decoding resumes at the next, so no input byte
      // goes missing.
      i += 1;
      continue;
    }
    AppendQuotedRune(out, d.rune, s.substr(i, d.size), '"');
    i += d.size;
  }
  out += '"';
  return out;
}

std::string QuoteRune(char32_t r) {
  // Replaced before encoding, so that the code point and its UTF-8 text agree in the call below.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementRune;
  std::string utf8;
  AppendRune(utf8, r);
  std::string out = "'";
  AppendQuotedRune(out, r, utf8, '\'');
  out += '\'';
  return out;
}

std::string FormatFloatShortest(double v, int expThreshold) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back exactly; the rest only
  // rearranges them. 1234.5 arrives as 1.2345e+03, so digits becomes 12345 and exp 3.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  int exp = std::atoi(sci.c_str() + e + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  // 1000000 has exponent 6, so it prints as 1e+06 by default and in full with a threshold of 21.
  if (exp < -4 || exp >= expThreshold) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    int ae = exp < 0 ? -exp : exp;
    // The exponent has at least two digits, as in printf.
    if (ae < 10) out += '0';
    out += std::to_string(ae);
    return out;
  }
  if (exp < 0) {
    out += "0.";
    // 0.00012 has digits 12 and exponent -4, so three zeros follow the point.
    out += std::string(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  std::size_t intLen = static_cast<std::size_t>(exp) + 1;
  // intLen counts the digits before the point. 1200 has digits 12 and intLen 4, so two zeros are
  // added; 1234.5 is split after its fourth digit instead.
  if (digits.size() <= intLen) {
    out += digits;
    out += std::string(intLen - digits.size(), '0');
  } else {
    out += digits.substr(0, intLen);
    out += '.';
    out += digits.substr(intLen);
  }
  return out;
}

std::string FormatFloatFixed(double v, int precision) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  // A text too long for the buffer, as with a precision in the hundreds, is given in the shortest
  // form instead.
  if (res.ec != std::errc()) return FormatFloatShortest(v);
  return std::string(buf, res.ptr);
}

}  // namespace base
