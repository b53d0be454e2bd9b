/*
 * Turns durations and points in time into text. DurationText builds its string from right to left:
 * AppendFraction puts the fraction before the unit and hands back the whole part, from which
 * seconds, minutes and hours are then split off. LocalTimeRFC3339 takes date, time and zone offset
 * from one localtime_r result, so they agree with each other.
 */
#include "base/textform.h"

#include <ctime>

#include "base/fmt.h"

namespace base {
namespace {

// Prints v / 10^prec with the trailing zeros of the fraction (and a bare
// point) dropped; returns v / 10^prec.
std::uint64_t AppendFraction(std::string& out, std::uint64_t v, int prec) {
  std::string frac;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const unsigned digit = static_cast<unsigned>(v % 10);
    // Stays true from the first non-zero digit on: 1500 with prec 3 drops 0 and 0, keeps 5, puts
    // ".5" before the unit and returns 1.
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
  // Adding 1 before negating keeps the smallest count from overflowing; the 1 is put back in
  // unsigned arithmetic.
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
    // 3723500000000 ns leaves ".5s" and u = 3723, which gives 3 s, then 62 minutes, so "1h2m3.5s".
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

std::string LocalTimeRFC3339(std::chrono::system_clock::time_point t) {
  // floor rounds towards the past for times before 1970 too, where truncation would round up.
  const std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  if (!localtime_r(&secs, &tm)) return "";
  std::string out = Format("%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                           tm.tm_min, tm.tm_sec);
  const long offset = tm.tm_gmtoff;  // seconds east of UTC
  if (offset == 0) return out + "Z";
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  return out + Format("%s%02d:%02d", offset < 0 ? "-" : "+", minutes / 60, minutes % 60);
}

}  // namespace base
