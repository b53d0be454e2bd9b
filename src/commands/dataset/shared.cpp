/*
 * Small helpers for number conversion, list splitting, payload decoding, the row count and plain
 * text output, which dataset commands call on their own and which keep no state.
 */
#include "commands/dataset/shared.h"

#include <cmath>

#include "base/strings.h"
#include "commands/fields/lookup.h"

namespace commands {

// NaN is handled first because it fails both range tests and its cast would be undefined, as would
// that of a value beyond the 64-bit range. So 3.9 gives 3, -3.9 gives -3 and 1e19 gives 9.2e18.
std::int64_t wholeNumber(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kMax = 9.2e18;
  if (v >= kMax) return static_cast<std::int64_t>(kMax);
  if (v <= -kMax) return -static_cast<std::int64_t>(kMax);
  return static_cast<std::int64_t>(std::trunc(v));
}

// The text after the last comma, or the whole text if there is none, is handled before the return:
// " a, ,b" gives "a" and "b".
std::vector<std::string> splitAndTrim(std::string_view text) {
  std::vector<std::string> pieces;
  while (true) {
    const std::size_t comma = text.find(',');
    std::string_view piece = base::TrimSpace(text.substr(0, comma));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (comma == std::string_view::npos) return pieces;
    text.remove_prefix(comma + 1);
  }
}

base::json::Value payloadOrEmpty(std::string_view text) {
  auto decoded = base::json::unwrapJSON(text);
  return decoded ? base::json::payloadOf(*decoded) : base::json::Value(base::json::Object{});
}

std::optional<std::int64_t> readDatasetRowCount(clifetch::APIClient& client, std::string_view dsId) {
  auto text = client.Do("GET", datasetPath(dsId), "");
  if (!text) return std::nullopt;
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return std::nullopt;
  const base::json::Value& count = base::json::payloadOf(*decoded)["rowCount"];
  if (!count.IsNumber()) return std::nullopt;
  return wholeNumber(count.AsNumber());
}

base::Result<void> printText(Env& env, std::string_view text) {
  env.out << text << '\n';
  return {};
}

}  // namespace commands
