// After an extracted dataset is created the server starts its first full
// extraction by itself. The creations either explain that (the auto-extract
// notice) or, with --wait, follow every new dataset until that extraction
// has ended. Also here: the dataset reads that no retry cures.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "commands/dataset/create_result.h"
#include "commands/dataset/dataset.h"
#include "commands/env.h"

namespace commands {

// Waits for the first extraction of every successful outcome with a dataset
// ID; result lines go to `w`, the header and --verbose lines to env.err.
// Fails with "%d 个数据集首次抽数未成功: %s" naming each dataset that failed
// or was still running at the limit.
base::Result<void> waitForDatasetExtractions(Env& env, refreshAPIClient& client, std::ostream& w,
                                             const std::vector<datasetMutationResult>& outcomes,
                                             std::int64_t limitSeconds);
base::Result<void> waitForDatasetExtractionsUntil(Env& env, refreshAPIClient& client, std::ostream& w,
                                                  const std::vector<datasetMutationResult>& outcomes,
                                                  std::int64_t limitSeconds, base::Clock::TimePoint deadline);

// HTTP 401 or 403, business status 1002, or a dataset that does not exist.
bool isPermanentDatasetReadError(const base::Error& err);

// The task's error message, or empty for no task ID or any failure.
std::string fetchDatasetTaskErrorMessage(refreshAPIClient& client, std::string_view taskID);

// The three lines on the first extraction that the server starts itself.
void printAutoExtractNotice(std::ostream& err);

}  // namespace commands
