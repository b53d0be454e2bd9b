// Waiting for server tasks on the polling loop.
#pragma once

#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "taskutil/task.h"

namespace taskutil {

// Called after each successful read with the task ID, its status and the
// whole seconds since the wait began.
using TaskProgressFunc = std::function<void(const std::string& taskID, const std::string& status, int elapsedSeconds)>;

// One task's outcome in a multi-task wait: exactly one of Info and Err is set.
struct BatchResult {
  std::string TaskID;
  std::optional<TaskInfo> Info;
  base::Error Err;
};

// Waits until the task reaches an end state and returns its record, whatever
// that state ("FAILED" and "CANCELED" are the caller's to judge). A time-out
// of zero or less means 300 seconds, an interval of zero or less 3 seconds.
// An authorisation or permanent read error ends the wait at once; five other
// read errors in a row end it too. With `verbose`, read errors are reported
// on `diag`.
base::Result<TaskInfo> WaitForTask(APIClient& client, std::string_view taskID, int timeoutSeconds,
                                   int intervalSeconds, bool verbose, const TaskProgressFunc& progress,
                                   std::ostream& diag = std::cerr, base::Clock& clock = base::RealClock());

// Waits for several tasks at once; one result per ID, in the same order. A
// failed read is retried in the next pass, except a permanent one, which
// settles that task; an authorisation error settles every pending task.
std::vector<BatchResult> WaitForTasks(APIClient& client, const std::vector<std::string>& taskIDs,
                                      int timeoutSeconds, int intervalSeconds, bool verbose,
                                      const TaskProgressFunc& progress, std::ostream& diag = std::cerr,
                                      base::Clock& clock = base::RealClock());

// Waits for a task whose result object is what the caller needs, reading it
// every 2 seconds: the "response" of the task's "result", else that result,
// else the task record itself. "FAILED" and "CANCELED" end the wait with
// "任务失败: ..."; a time-out of zero or less means 300 seconds.
base::Result<base::json::Object> pollTaskResultWithTimeout(APIClient& client, std::string_view taskID,
                                                           int timeoutSeconds, bool verbose,
                                                           std::ostream& diag = std::cerr,
                                                           base::Clock& clock = base::RealClock());

}  // namespace taskutil
