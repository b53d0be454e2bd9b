/*
 * Waits for server tasks by giving Poll a lambda that reads the records and stores the outcome in
 * locals captured by reference. One wait follows a single task, one a batch under a shared
 * deadline, and one returns the result object of a finished task. Defaults are applied before the
 * options are built, because the seconds also appear in the time-out messages.
 */
#include "taskutil/wait.h"

#include <chrono>

#include "base/fmt.h"
#include "base/pathid.h"
#include "pollutil/poll.h"

namespace taskutil {
namespace {

constexpr int kDefaultTimeoutSeconds = 300;
constexpr int kDefaultIntervalSeconds = 3;

pollutil::PollOptions TaskPollOptions(int timeoutSeconds, int intervalSeconds, base::Clock& clock) {
  // MaxConsecutiveErrors stays 0, which Poll turns into a limit of 5.
  pollutil::PollOptions o;
  o.Timeout = std::chrono::seconds(timeoutSeconds);
  o.Interval = std::chrono::seconds(intervalSeconds);
  // An equal cap keeps the sleep constant; with Poll's default cap, 3 s would grow to 4.5 and then
  // 5 s.
  o.MaxInterval = o.Interval;
  o.IsFatal = pollutil::IsAuthError;
  o.Clock = &clock;
  return o;
}

int ElapsedSeconds(base::Clock& clock, base::Clock::TimePoint start) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(clock.Now() - start).count();
  // Whole seconds, rounded down (2.9 s gives 2); a clock that went backwards gives 0.
  return s < 0 ? 0 : static_cast<int>(s);
}

}  // namespace

base::Result<TaskInfo> WaitForTask(APIClient& client, std::string_view taskID, int timeoutSeconds,
                                   int intervalSeconds, bool verbose, const TaskProgressFunc& progress,
                                   std::ostream& diag, base::Clock& clock) {
  const auto start = clock.Now();
  if (timeoutSeconds <= 0) timeoutSeconds = kDefaultTimeoutSeconds;
  if (intervalSeconds <= 0) intervalSeconds = kDefaultIntervalSeconds;
  if (auto ok = base::CheckPathSegment(kTaskIDLabel, taskID); !ok) return base::Fail(ok.error());

  const std::string id(taskID);
  // Set just before the check returns true, so it holds a value whenever Poll succeeds.
  std::optional<TaskInfo> settled;
  auto check = [&]() -> base::Result<bool> {
    base::Result<TaskInfo> info = GetTaskStatus(client, id);
    if (!info) {
      const base::Error& err = info.error();
      if (verbose) diag << base::Format("  轮询任务状态出错: %v", err) << '\n';
      // Marked fatal to end polling at the first occurrence; Poll strips the mark, so the caller
      // gets `err` itself. Other errors go back bare and count towards the limit, unless they are
      // authorisation failures.
      if (IsPermanentTaskError(err)) return base::Fail(pollutil::Fatal(err));
      return base::Fail(err);
    }
    if (progress) progress(id, info->Status, ElapsedSeconds(clock, start));
    // FAILED and CANCELED end the wait as success too, so the caller must look at Status for the
    // task's own outcome.
    if (!IsEndState(info->Status)) return false;
    settled = std::move(*info);
    return true;
  };

  base::Result<void> polled = pollutil::Poll(TaskPollOptions(timeoutSeconds, intervalSeconds, clock), check);
  if (polled) return std::move(*settled);
  if (polled.error().Is(pollutil::ErrPollTimeout))
    return base::Fail(
        base::WrapText(base::Format("等待超时（%d秒），任务仍在执行中", timeoutSeconds), polled.error()));
  return base::Fail(polled.error());
}

std::vector<BatchResult> WaitForTasks(APIClient& client, const std::vector<std::string>& taskIDs,
                                      int timeoutSeconds, int intervalSeconds, bool verbose,
                                      const TaskProgressFunc& progress, std::ostream& diag,
                                      base::Clock& clock) {
  // One slot per position: the results keep the order of the IDs, and a repeated ID is polled once
  // for each slot.
  std::vector<BatchResult> results(taskIDs.size());
  for (std::size_t i = 0; i < taskIDs.size(); ++i) {
    results[i].TaskID = taskIDs[i];
    // A bad ID settles its own slot and leaves the other tasks to be polled.
    if (auto ok = base::CheckPathSegment(kTaskIDLabel, taskIDs[i]); !ok) results[i].Err = ok.error();
  }
  // A slot is settled once it has either Info or Err, and is not requested again after that.
  auto pending = [](const BatchResult& r) { return !r.Info && r.Err.Empty(); };

  const auto start = clock.Now();
  if (timeoutSeconds <= 0) timeoutSeconds = kDefaultTimeoutSeconds;
  if (intervalSeconds <= 0) intervalSeconds = kDefaultIntervalSeconds;

  auto pass = [&]() -> base::Result<bool> {
    // Read once per pass, so progress calls of the same pass report the same time.
    const int elapsed = ElapsedSeconds(clock, start);
    bool anyPending = false;
    for (std::size_t i = 0; i < results.size(); ++i) {
      BatchResult& r = results[i];
      if (!pending(r)) continue;
      base::Result<TaskInfo> info = GetTaskStatus(client, r.TaskID);
      if (!info) {
        const base::Error& err = info.error();
        // Ends the whole batch, as the options' predicate accepts this error; slots still pending
        // receive it below.
        if (pollutil::IsAuthError(err)) return base::Fail(err);
        if (verbose) diag << base::Format("  轮询第 %d 个任务状态出错: %v", i + 1, err) << '\n';
        if (IsPermanentTaskError(err)) {
          r.Err = err;
        } else {
          // A passing failure leaves the task pending and is not returned to Poll, so it does not
          // count as an error in a row; the deadline alone bounds such retries.
          anyPending = true;
        }
        continue;
      }
      if (progress) progress(r.TaskID, info->Status, elapsed);
      if (IsEndState(info->Status)) {
        r.Info = std::move(*info);
      } else {
        anyPending = true;
      }
    }
    // With no tasks, or only bad IDs, the first pass is already done and sends no request.
    return !anyPending;
  };

  base::Result<void> polled = pollutil::Poll(TaskPollOptions(timeoutSeconds, intervalSeconds, clock), pass);
  if (!polled) {
    base::Error err = polled.error();
    if (err.Is(pollutil::ErrPollTimeout))
      err = base::Errorf("等待超时（%d秒）: %w", timeoutSeconds, pollutil::ErrPollTimeout);
    // Slots settled before the failure keep their outcome.
    for (BatchResult& r : results)
      if (pending(r)) r.Err = err;
  }
  return results;
}

base::Result<base::json::Object> pollTaskResultWithTimeout(APIClient& client, std::string_view taskID,
                                                           int timeoutSeconds, bool verbose, std::ostream& diag,
                                                           base::Clock& clock) {
  namespace json = base::json;
  if (timeoutSeconds <= 0) timeoutSeconds = kDefaultTimeoutSeconds;
  if (auto ok = base::CheckPathSegment(kTaskIDLabel, taskID); !ok) return base::Fail(ok.error());

  std::string path = "/api/task/";
  path += taskID;
  json::Object result;
  auto check = [&]() -> base::Result<bool> {
    base::Result<std::string> text = client.Do("GET", path, "");
    // Not marked fatal: an authorisation failure stops at once, any other error counts towards
    // five in a row.
    if (!text) return base::Fail(text.error());
    base::Result<json::Object> decoded = detail::DecodeObject(*text);
    if (!decoded) return base::Fail(base::Errorf("解析 JSON 失败: %w", decoded.error()));
    json::Object payload = detail::Payload(*decoded);
    std::string status = json::GetString(payload, "status");
    if (verbose) diag << base::Format("  任务状态: %s", status) << '\n';

    if (status == "FINISHED") {
      if (const json::Object* res = json::GetObject(payload, "result")) {
        // Takes the innermost object there is: {"result":{"response":{"n":1}}} gives {"n":1},
        // {"result":{"n":1}} gives the same, and without a "result" object the whole payload is
        // returned.
        const json::Object* inner = json::GetObject(*res, "response");
        result = inner ? *inner : *res;
      } else {
        result = std::move(payload);
      }
      return true;
    }
    // Unlike in the other waits, a failed task is an error here; the fatal mark keeps Poll from
    // reading it again.
    if (status == "FAILED")
      return base::Fail(pollutil::Fatal(base::Errorf("任务失败: %s", detail::TaskErrorMessage(payload))));
    if (status == "CANCELED") {
      // A cancelled task never finishes: waiting on would only end in the time-out.
      std::string msg = detail::TaskErrorMessage(payload);
      std::string why = msg.empty() ? std::string("任务已取消") : base::Format("任务已取消: %s", msg);
      return base::Fail(pollutil::Fatal(base::Errorf("任务失败: %s", why)));
    }
    return false;
  };

  // A steady 2 s between checks, since the cap equals the interval.
  base::Result<void> polled = pollutil::Poll(TaskPollOptions(timeoutSeconds, 2, clock), check);
  if (polled) return result;
  if (polled.error().Is(pollutil::ErrPollTimeout))
    return base::Fail(base::WrapText(base::Format("任务超时（%d秒），请稍后重试", timeoutSeconds), polled.error()));
  return base::Fail(polled.error());
}

}  // namespace taskutil
