// A small printf in the manner of the system's texts: %s %d %q %v %w %t %f
// %x %X %%, with the flags '-' and '0', a width and a precision. The texts
// are kept in the code exactly as the system's messages are written.
//
// %w formats an Error's text; Errorf then wraps that error, so it stays
// reachable behind the new one. %v of an Error is its text, not a wrap.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"

namespace base {

struct Arg {
  enum class Kind { kText, kInt, kUint, kFloat, kBool, kError };
  Kind kind;
  std::string_view text;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  bool b = false;
  const Error* err = nullptr;

  Arg(std::string_view s) : kind(Kind::kText), text(s) {}
  Arg(const std::string& s) : kind(Kind::kText), text(s) {}
  Arg(const char* s) : kind(Kind::kText), text(s) {}
  Arg(bool v) : kind(Kind::kBool), b(v) {}
  Arg(double v) : kind(Kind::kFloat), f(v) {}
  Arg(float v) : kind(Kind::kFloat), f(v) {}
  Arg(const Error& e) : kind(Kind::kError), err(&e) {}
  // Any other type that reads as text (as a JSON member name).
  template <class T, std::enable_if_t<std::is_convertible_v<const T&, std::string_view> &&
                                          !std::is_convertible_v<const T&, const char*>, int> = 0>
  Arg(const T& s) : kind(Kind::kText), text(static_cast<std::string_view>(s)) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                          std::is_signed_v<T>, int> = 0>
  Arg(T v) : kind(Kind::kInt), i(v) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                          std::is_unsigned_v<T>, int> = 0>
  Arg(T v) : kind(Kind::kUint), u(v) {}
};

std::string Sprintf(std::string_view format, std::initializer_list<Arg> args);

template <class... A>
std::string Format(std::string_view format, const A&... args) {
  return Sprintf(format, {Arg(args)...});
}

// Builds an error from a text; the first %w argument becomes its cause.
Error ErrorfList(std::string_view format, std::initializer_list<Arg> args);

template <class... A>
Error Errorf(std::string_view format, const A&... args) {
  return ErrorfList(format, {Arg(args)...});
}

// Go-style quoting (%q): double quotes, backslash escapes, printable
// Unicode kept, invalid bytes as \xHH.
std::string Quote(std::string_view s);

// Go-style quoting of one character: 'x', with the same escapes as Quote
// but \' in place of \"; a code point that is no character (a surrogate or
// above U+10FFFF) shows as U+FFFD.
std::string QuoteRune(char32_t r);

// The shortest text that reads back to the same double, in %g layout:
// exponent form when the decimal exponent is below -4 or 21 and more for
// `expThreshold` = 21, or 6 and more for the default 6 (as 1e+06).
std::string FormatFloatShortest(double v, int expThreshold = 6);

// Fixed notation with `precision` digits after the point, rounded half to even
// on the exact binary value (as printf does).
std::string FormatFloatFixed(double v, int precision);

// Whether a code point is printed as itself by Quote.
bool IsPrintableRune(char32_t r);

}  // namespace base
