#include "commands/dataset/shared.h"

#include <cmath>

namespace commands {

std::int64_t wholeNumber(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kMax = 9.2e18;
  if (v >= kMax) return static_cast<std::int64_t>(kMax);
  if (v <= -kMax) return -static_cast<std::int64_t>(kMax);
  return static_cast<std::int64_t>(std::trunc(v));
}

base::Result<void> printText(Env& env, std::string_view text) {
  env.out << text << '\n';
  return {};
}

}  // namespace commands
