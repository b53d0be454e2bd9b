// What the files of the `dataset` group share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "clifetch/client.h"
#include "commands/dataset/dataset.h"
#include "commands/env.h"
#include "output/table.h"

namespace commands {

// A whole number from a JSON number, its fraction dropped; out-of-range
// values are held at the limits.
std::int64_t wholeNumber(double v);

// The comma-separated pieces of `text`, each trimmed, empty ones left out.
std::vector<std::string> splitAndTrim(std::string_view text);

// The payload of a response ("response" when it is an object, else the
// whole object), a text that does not decode counting as an empty object.
base::json::Value payloadOrEmpty(std::string_view text);

// The dataset's "rowCount" as a whole number, read anew with GET
// /api/data-source/<dsId>; none when the read fails, its answer does not
// decode or holds no number there.
std::optional<std::int64_t> readDatasetRowCount(clifetch::APIClient& client, std::string_view dsId);

// Writes the text unchanged with a line end.
base::Result<void> printText(Env& env, std::string_view text);

// The field table of the info view: no title, 来源 only when needed.
output::tabularData buildInfoFieldTable(const std::vector<fieldInfo>& fields);

}  // namespace commands
