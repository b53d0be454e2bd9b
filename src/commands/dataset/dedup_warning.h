// The notice about incremental updates deduplicated by a primary key, shown
// wherever a dataset gets one (created with --primary-keys, or set later).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace commands {

// Writes the notice to `err` (standard error), naming the key columns.
void printPrimaryKeyDedupWarning(std::ostream& err, const std::vector<std::string>& keyColumns);

}  // namespace commands
