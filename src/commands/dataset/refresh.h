// `dataset refresh`: the update trigger with its preflight, the joining of
// an update already running, the reading of task-conflict refusals, and the
// waits that follow an update to its end (the task wait with its
// reconciliation, and the dataset-state wait that schema synchronisation
// uses too).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "cli/command.h"
#include "commands/dataset/dataset.h"
#include "commands/env.h"

namespace commands {

struct Program;

inline constexpr std::chrono::seconds refreshTaskPollInterval{3};
inline constexpr std::chrono::seconds datasetStatusPollInterval{5};

// The moment `seconds` from now; a huge value is held at a century.
base::Clock::TimePoint waitDeadline(base::Clock& clock, std::int64_t seconds);
// Sleeps `interval`, or only until `deadline` when that is nearer.
void sleepTowards(base::Clock& clock, std::chrono::milliseconds interval, base::Clock::TimePoint deadline);

// A wait with --wait needs a positive --timeout; refused before any request.
base::Result<void> checkWaitTimeout(bool wait, std::int64_t timeoutSeconds);

struct datasetRefreshFlags {
  bool wait = false;              // --wait
  std::int64_t timeout = 300;     // --timeout, seconds
  bool overwrite = false;         // --overwrite
};

std::unique_ptr<cli::Command> newDatasetRefreshCmd(Program& p, std::shared_ptr<datasetRefreshFlags> flags);
void bindDatasetRefreshFlags(cli::Command& cmd, datasetRefreshFlags& flags);

// --raw and --verbose come from env.flags.
base::Result<void> runDatasetRefresh(Env& env, refreshAPIClient& client, std::string_view dsId,
                                     const datasetRefreshFlags& opt);

// An update or another exclusive operation is running (`state` was just
// read); `source` says who noticed it ("preflight", "server_conflict").
base::Result<void> handleExistingDatasetRefresh(Env& env, refreshAPIClient& client, std::string_view dsId,
                                                const datasetExecutionState& state, std::string_view source,
                                                const datasetRefreshFlags& opt);

// What the task wait knew of the dataset before its task began.
struct refreshBaseline {
  std::string taskID;
  std::string lastExecutionEnd;
  bool allowLaterTask = true;  // false for an overwrite
};

base::Result<void> waitForRefreshTaskComplete(Env& env, refreshAPIClient& client, std::string_view taskID,
                                              std::string_view dsId, std::int64_t timeoutSeconds,
                                              const refreshBaseline& baseline);
base::Result<void> waitForRefreshTaskCompleteUntil(Env& env, refreshAPIClient& client, std::string_view taskID,
                                                   std::string_view dsId, std::int64_t timeoutSeconds,
                                                   const refreshBaseline& baseline,
                                                   base::Clock::TimePoint deadline);

// The end of a task that failed ("FAILED") or was cancelled ("CANCELED")
// with no later task to show for it.
base::Error failedRefreshTaskError(std::string_view taskID, std::string_view dsId, std::string_view endStatus,
                                   std::string_view message);

// Follows the dataset's own status when no task ID is known.
base::Result<void> waitForDsStatusComplete(Env& env, refreshAPIClient& client, std::string_view dsId,
                                           std::int64_t timeoutSeconds);
base::Result<void> waitForDsStatusCompleteUntil(Env& env, refreshAPIClient& client, std::string_view dsId,
                                                std::int64_t timeoutSeconds, base::Clock::TimePoint deadline);

}  // namespace commands
