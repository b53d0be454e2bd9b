// The update priority of a dataset, as the commands that set it accept it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace commands {

// Trimmed and upper-cased, `value` must be LOW, MEDIUM or HIGH; fails with
// "--priority 取值无效: %q，可选: LOW/MEDIUM/HIGH", quoting it as typed.
base::Result<std::string> normalizeUpdatePriority(std::string_view value);

}  // namespace commands
