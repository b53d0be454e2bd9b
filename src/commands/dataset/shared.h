// What the files of the `dataset` group share.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "commands/dataset/dataset.h"
#include "commands/env.h"
#include "output/table.h"

namespace commands {

// A whole number from a JSON number, its fraction dropped; out-of-range
// values are held at the limits.
std::int64_t wholeNumber(double v);

// Writes the text unchanged with a line end.
base::Result<void> printText(Env& env, std::string_view text);

// The field table of the info view: no title, 来源 only when needed.
output::tabularData buildInfoFieldTable(const std::vector<fieldInfo>& fields);

}  // namespace commands
