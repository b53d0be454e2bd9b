#include "base/textform.h"

namespace base {
namespace {

// Prints v / 10^prec with the trailing zeros of the fraction (and a bare
// point) dropped; returns v / 10^prec.
std::uint64_t AppendFraction(std::string& out, std::uint64_t v, int prec) {
  std::string frac;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const unsigned digit = static_cast<unsigned>(v % 10);
    print = print || digit != 0;
    if (print) frac.insert(frac.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) out = "." + frac + out;
  return v;
}

}  // namespace

std::string DurationText(std::chrono::nanoseconds d) {
  const long long ns = d.count();
  if (ns == 0) return "0s";
  const bool neg = ns < 0;
  std::uint64_t u = neg ? static_cast<std::uint64_t>(-(ns + 1)) + 1 : static_cast<std::uint64_t>(ns);
  // Built from the end, like the digits of a number.
  std::string out;
  if (u < 1000000000ULL) {
    int prec = 0;
    if (u < 1000ULL) {
      out = "ns";
    } else if (u < 1000000ULL) {
      prec = 3;
      out = "\xC2\xB5s";  // µs
    } else {
      prec = 6;
      out = "ms";
    }
    u = AppendFraction(out, u, prec);
    out = std::to_string(u) + out;
  } else {
    out = "s";
    u = AppendFraction(out, u, 9);
    out = std::to_string(u % 60) + out;
    u /= 60;
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

}  // namespace base
