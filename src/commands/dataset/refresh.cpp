/*
 * Starts a dataset refresh and, on request, follows it to its end. runDatasetRefresh reads the
 * dataset's state first, hands a running operation to handleExistingDatasetRefresh and otherwise
 * posts the refresh; that first reading also serves as the baseline by which the task wait
 * recognises later tasks. With a task ID the wait polls the task and, if it fails or is cancelled,
 * looks for a later update before reporting an error. Without an ID it polls the dataset's status.
 * One deadline, fixed when a wait begins, covers all its stages.
 */
#include "commands/dataset/refresh.h"

#include <optional>

#include "base/fmt.h"
#include "base/strings.h"
#include "clifetch/classify.h"
#include "commands/dataset/extraction_wait.h"
#include "commands/dataset/guard.h"
#include "commands/fields/lookup.h"
#include "commands/root.h"
#include "commands/validators.h"
#include "pollutil/poll.h"
#include "taskutil/task.h"

namespace commands {

namespace json = base::json;
using TimePoint = base::Clock::TimePoint;

// ---- waits: shared pieces --------------------------------------------------

TimePoint waitDeadline(base::Clock& clock, std::int64_t seconds) {
  // 3,162,240,000 seconds, about 3.2e18 nanoseconds, which still fits a 64-bit count; an unbounded
  // --timeout could overflow the addition below.
  constexpr std::int64_t kCentury = 100LL * 366 * 24 * 3600;
  if (seconds > kCentury) seconds = kCentury;
  return clock.Now() + std::chrono::seconds(seconds);
}

void sleepTowards(base::Clock& clock, std::chrono::milliseconds interval, TimePoint deadline) {
  const TimePoint now = clock.Now();
  if (now >= deadline) return;
  // Rounded up, so that 0.4 ms left becomes a 1 ms sleep; rounding down would give zero and let a
  // polling loop spin until the deadline.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
  clock.Sleep(left < interval ? left : interval);
}

// Without --wait the timeout is never used, so even 0 passes.
base::Result<void> checkWaitTimeout(bool wait, std::int64_t timeoutSeconds) {
  if (wait && timeoutSeconds <= 0)
    return base::Fail(base::Errorf("--timeout 必须大于 0（--wait 的等待超时秒数），当前值: %d", timeoutSeconds));
  return {};
}

// ---- the command -----------------------------------------------------------

std::unique_ptr<cli::Command> newDatasetRefreshCmd(Program& p, std::shared_ptr<datasetRefreshFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("refresh <ds_id>", "触发数据集更新");
  cmd->longText =
      "触发数据集更新（重新抽取数据），--wait 等待更新结束后返回。\n"
      "更新方式与 BI 网页端「手动更新」对话框的两个选项一致:\n"
      "  添加新数据（默认）: 有增量配置时按增量配置拉取数据\n"
      "  覆盖旧数据（--overwrite）: 全量覆盖旧数据，忽略增量配置\n"
      "\n"
      "示例:\n"
      "  vexods dataset refresh <dsId>                        # 触发后立即返回\n"
      "  vexods dataset refresh <dsId> --wait                 # 等待更新完成\n"
      "  vexods dataset refresh <dsId> --wait --timeout 600   # 最多等待 10 分钟\n"
      "  vexods dataset refresh <dsId> --overwrite --wait     # 全量覆盖并等待完成";
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) -> base::Result<void> {
    // Checked before the client is obtained, so a bad timeout is reported first.
    if (auto ok = checkWaitTimeout(flags->wait, flags->timeout); !ok) return ok;
    auto client = env.client();
    if (!client) return base::Fail(client.error());
    return runDatasetRefresh(env, **client, args.at(0), *flags);
  });
  return cmd;
}

void bindDatasetRefreshFlags(cli::Command& cmd, datasetRefreshFlags& flags) {
  // The defaults given here repeat the initialisers of datasetRefreshFlags; keep the two in step.
  cli::FlagSet& f = cmd.Flags();
  f.Bool("wait", "", false, "等待更新完成后返回", &flags.wait);
  f.Int("timeout", "", 300, "等待超时秒数（默认 300 秒）", &flags.timeout);
  f.Bool("overwrite", "", false, "覆盖旧数据模式（全量覆盖，忽略增量配置）", &flags.overwrite);
}

namespace {

void line(std::ostream& w, std::string_view text) { w << text << '\n'; }

// The refresh's answer to a running update or exclusive operation, as one
// line of compact JSON.
std::string existingRefreshJSON(std::string_view dsId, const datasetExecutionState& state, std::string_view source) {
  // "submitted" is false because the running task was not started by this call; "source" records
  // which check found it.
  json::Object response{{"dsId", dsId},         {"reason", "already_updating"}, {"source", source},
                        {"status", state.Status}, {"submitted", false},          {"taskId", state.TaskID}};
  return json::WriteCompact(json::Object{{"response", std::move(response)}, {"result", "ok"}});
}

}  // namespace

base::Result<void> runDatasetRefresh(Env& env, refreshAPIClient& client, std::string_view dsId,
                                     const datasetRefreshFlags& opt) {
  // Read before the POST for two reasons: the guards below need it, and its task ID and last end
  // time are what the wait later compares against. If it cannot be read, nothing is submitted.
  auto preflight = fetchDatasetExecutionState(client, dsId);
  if (!preflight)
    return base::Fail(
        base::Errorf("更新前读取数据集状态失败，无法确认数据集类型，未提交 refresh: %w", preflight.error()));
  if (auto ok = checkDatasetOperable(dsId, preflight->dsInfo, kOperableActionRefresh); !ok) return ok;
  // Active covers more than joinable: other exclusive operations count too, and
  // handleExistingDatasetRefresh tells them apart.
  if (isDatasetRefreshActive(preflight->Status))
    return handleExistingDatasetRefresh(env, client, dsId, *preflight, "preflight", opt);

  auto text = client.Do("POST", datasetPath(dsId, "/refresh"), opt.overwrite ? "{\"overwriteExistingData\":true}" : "{}");
  if (!text) {
    const base::Error& err = text.error();
    // An error that may be a conflict leads to a second reading of the state. A confirmed conflict
    // with a running task is handled like one found in the preflight; a confirmed conflict without
    // one is an error. An unconfirmed conflict always fails, but mentions the running task if
    // there is one.
    if (clifetch::IsDatasetTaskConflictCandidate(err)) {
      auto again = fetchDatasetExecutionState(client, dsId);
      // A failed second reading counts as not running, so the original error is still the one
      // reported.
      const bool running = again && isDatasetRefreshActive(again->Status);
      if (clifetch::IsDatasetTaskConflict(err)) {
        if (running) return handleExistingDatasetRefresh(env, client, dsId, *again, "server_conflict", opt);
        return base::Fail(base::Errorf(
            "数据集 %s 已有任务在执行中，本次 refresh 未生效。\n"
            "  可执行: vexods dataset get %s 查看当前任务状态，等其完成后再 refresh\n"
            "  原始报错: %w",
            dsId, dsId, err));
      }
      if (running)
        return base::Fail(base::Errorf(
            "触发数据集更新失败: %w\n"
            "  数据集 %s 当前有任务在执行（status: %s），本次失败可能是任务冲突，但服务端未明确说明；\n"
            "  可执行: vexods dataset refresh %s --wait 跟随该任务，或等其结束后再 refresh",
            err, dsId, again->Status, dsId));
    }
    return base::Fail(base::Errorf("触发数据集更新失败: %w", err));
  }

  // Raw output is the server's answer unchanged, and only without --wait; with it, the command
  // carries on to the progress messages and the wait.
  if (env.flags.raw && !opt.wait) {
    line(env.out, *text);
    return {};
  }
  // Stays empty if the answer does not decode or names no task; the wait then falls back to the
  // dataset's status.
  std::string taskID;
  if (auto decoded = json::unwrapJSON(*text)) taskID = json::payloadOf(*decoded)["taskId"].AsString();
  line(env.err, base::Format("✓ 数据集 %s 更新已触发", dsId));
  if (!opt.wait) return {};
  if (taskID.empty()) return waitForDsStatusComplete(env, client, dsId, opt.timeout);
  // The baseline predates the POST, so the task seen in the preflight cannot pass for a later one.
  // An overwrite accepts no later task, since another update's success does not show that the
  // overwrite took place.
  return waitForRefreshTaskComplete(env, client, taskID, dsId, opt.timeout,
                                    {preflight->TaskID, preflight->LastExecutionEnd, !opt.overwrite});
}

base::Result<void> handleExistingDatasetRefresh(Env& env, refreshAPIClient& client, std::string_view dsId,
                                                const datasetExecutionState& state, std::string_view source,
                                                const datasetRefreshFlags& opt) {
  // Tested first, so an overwrite is refused with or without --wait and never joins a running
  // task.
  if (opt.overwrite)
    return base::Fail(base::Errorf(
        "数据集 %s 已在更新中（status: %s），不能把 --overwrite 合并到现有任务；请等待现有任务结束后重试", dsId,
        state.Status));
  if (!isDatasetRefreshJoinable(state.Status))
    return base::Fail(base::Errorf(
        "数据集 %s 正在执行其他互斥操作（status: %s），本次 refresh 未提交；请等待该操作结束后重试", dsId,
        state.Status));
  if (opt.wait) {
    line(env.err, base::Format("ℹ 数据集 %s 已在更新中（status: %s），等待现有更新完成", dsId, state.Status));
    if (state.TaskID.empty()) return waitForDsStatusComplete(env, client, dsId, opt.timeout);
    // The joined task is its own baseline, so only a task with a different ID counts as later.
    // Overwrites were turned away above, hence the fixed true.
    return waitForRefreshTaskComplete(env, client, state.TaskID, dsId, opt.timeout,
                                      {state.TaskID, state.LastExecutionEnd, true});
  }
  if (env.flags.raw) {
    line(env.out, existingRefreshJSON(dsId, state, source));
    return {};
  }
  line(env.err, base::Format("ℹ 数据集 %s 已在更新中（status: %s），本次 refresh 未重复提交", dsId, state.Status));
  return {};
}

// ---- the task wait and its reconciliation ----------------------------------

namespace {

// Where one stage of the task wait leaves off: the update is done (no
// value), it goes on with a later task (its ID), or it failed (the error).
using taskWaitStep = base::Result<std::optional<std::string>>;

// Two words for success are accepted for the dataset's status; the task's own status is compared
// with "FINISHED" alone.
bool isDoneStatus(std::string_view s) { return s == "FINISHED" || s == "SUCCESS"; }

// The word and the bracketed message of the reconciliation's texts.
std::string endWord(std::string_view endStatus) { return endStatus == "CANCELED" ? "取消" : "失败"; }
std::string bracketed(std::string_view message) {
  return base::TrimSpace(message).empty() ? std::string() : "（" + std::string(message) + "）";
}

// The state of one task wait. followTask polls a task, reconcile decides what its failure or
// cancellation means, and awaitReconciliation gives the dataset time to settle; each returns a
// taskWaitStep that the loop in waitForRefreshTaskCompleteUntil acts on.
struct refreshWait {
  Env& env;
  refreshAPIClient& client;
  std::string dsId;
  std::int64_t timeoutSeconds;
  // Held by reference, so the baseline must outlive the wait. Callers that build it within the
  // call are fine, as such a temporary lasts until the call returns.
  const refreshBaseline& baseline;
  TimePoint deadline;

  bool before() { return env.clock.Now() < deadline; }

  // Another task than the one that ended, and than the one the wait began after.
  bool laterTask(const datasetExecutionState& s, std::string_view ended) const {
    // With baseline task T1 and followed task T2, a state showing T3 is later; T1, T2 or an empty
    // ID is not.
    return baseline.allowLaterTask && !s.TaskID.empty() && s.TaskID != ended && s.TaskID != baseline.taskID;
  }
  bool laterCompletion(const datasetExecutionState& s) const {
    // An end time equal to the baseline's belongs to an earlier run, so a done status alone does
    // not prove that a later task finished.
    return !s.LastExecutionEnd.empty() && s.LastExecutionEnd != baseline.lastExecutionEnd;
  }

  taskWaitStep completedByLater(std::string_view endStatus, std::string_view message) {
    line(env.out, base::Format("✓ 数据集 %s 已由后续更新任务更新完成（本次任务已%s%s）", dsId, endWord(endStatus),
                               bracketed(message)));
    return std::nullopt;
  }

  // Polls until the task ends or the deadline passes. Only success returns directly; a failed or
  // cancelled task goes through reconcile, and statuses not named here keep the loop going.
  taskWaitStep followTask(const std::string& taskID) {
    line(env.err, "等待更新完成...");
    if (auto ok = validateURLPathID(taskutil::kTaskIDLabel, taskID); !ok)
      return base::Fail(base::Errorf("无法等待更新任务: %w", ok.error()));
    for (int poll = 1; before(); ++poll) {
      // Sleeps before the first poll as well. If requests took no time, a 10-second timeout would
      // poll at 3, 6, 9 and 10 seconds, the last sleep being cut to fit.
      sleepTowards(env.clock, refreshTaskPollInterval, deadline);
      auto task = taskutil::GetTaskStatus(client, taskID);
      if (!task) {
        // A refused login or a task the server does not know will not come right by waiting.
        if (pollutil::IsAuthError(task.error()) || taskutil::IsPermanentTaskError(task.error()))
          return base::Fail(base::Errorf("无法读取更新任务 %s 状态，停止等待: %w", taskID, task.error()));
        // Other errors are taken as passing and retried; they are visible only with --verbose.
        if (env.flags.verbose) line(env.err, base::Format("  轮询出错: %v", task.error()));
        continue;
      }
      if (env.flags.verbose) line(env.err, base::Format("  任务状态: %s（第 %d 次轮询）", task->Status, poll));
      if (task->Status == "FINISHED") {
        line(env.out, base::Format("✓ 数据集 %s 更新完成", dsId));
        return std::nullopt;
      }
      if (task->Status == "FAILED") return reconcile(taskID, "FAILED", task->ErrorMsg);
      if (task->Status == "CANCELED") {
        // A cancelled task's message is read from "result"."error" in the raw data, a failed one's
        // from ErrorMsg; the message may be empty.
        const json::Object* result = json::GetObject(task->RawData, "result");
        return reconcile(taskID, "CANCELED", result ? json::GetString(*result, "error") : std::string());
      }
    }
    return base::Fail(base::Errorf("等待超时（%d秒），数据集 %s 更新仍在进行中", timeoutSeconds, dsId));
  }

  // Reads the dataset once after the task has ended badly. A later task still running is followed
  // next, and one already done counts as success. If the dataset is still updating but shows no
  // later task, awaitReconciliation polls on; anything else, a failed reading included, is
  // reported as the task's failure.
  taskWaitStep reconcile(const std::string& ended, std::string_view endStatus, const std::string& message) {
    auto state = fetchDatasetExecutionState(client, dsId);
    if (!state) return base::Fail(failedRefreshTaskError(ended, dsId, endStatus, message));
    const bool later = laterTask(*state, ended);
    if (later && isDatasetRefreshJoinable(state->Status)) {
      line(env.err, base::Format("⚠ 本次更新任务已%s%s，但数据集已有后续更新任务（status: %s）；继续等待后续任务",
                                 endWord(endStatus), bracketed(message), state->Status));
      return state->TaskID;
    }
    // All three conditions are needed: a new task ID, a new end time and a done status. A status
    // left over from the previous run would satisfy only the last.
    if (later && laterCompletion(*state) && isDoneStatus(state->Status)) return completedByLater(endStatus, message);
    if (isDatasetRefreshJoinable(state->Status)) {
      line(env.err, base::Format("⚠ 本次更新任务已%s%s，但数据集仍处于 %s；继续等待任务元数据收敛",
                                 endWord(endStatus), bracketed(message), state->Status));
      return awaitReconciliation(ended, endStatus, message);
    }
    return base::Fail(failedRefreshTaskError(ended, dsId, endStatus, message));
  }

  // Repeats reconcile's test every five seconds while the dataset remains joinable, because its
  // task ID may lag behind its status.
  taskWaitStep awaitReconciliation(const std::string& ended, std::string_view endStatus, const std::string& message) {
    while (before()) {
      sleepTowards(env.clock, datasetStatusPollInterval, deadline);
      auto state = fetchDatasetExecutionState(client, dsId);
      // A failed reading is retried until the deadline, unlike the single one in reconcile.
      if (!state) continue;
      const bool later = laterTask(*state, ended);
      if (later && isDatasetRefreshJoinable(state->Status)) {
        line(env.err, base::Format("ℹ 数据集后续更新任务已可见（status: %s），继续等待", state->Status));
        return state->TaskID;
      }
      if (later && laterCompletion(*state) && isDoneStatus(state->Status))
        return completedByLater(endStatus, message);
      // The dataset has come to rest with no later success to show, so more waiting would not
      // help.
      if (!isDatasetRefreshJoinable(state->Status)) break;
    }
    // Also reached when the deadline passes: the error then reports how the task ended, not a
    // timeout.
    return base::Fail(failedRefreshTaskError(ended, dsId, endStatus, message));
  }
};

}  // namespace

base::Result<void> waitForRefreshTaskComplete(Env& env, refreshAPIClient& client, std::string_view taskID,
                                              std::string_view dsId, std::int64_t timeoutSeconds,
                                              const refreshBaseline& baseline) {
  return waitForRefreshTaskCompleteUntil(env, client, taskID, dsId, timeoutSeconds, baseline,
                                         waitDeadline(env.clock, timeoutSeconds));
}

base::Result<void> waitForRefreshTaskCompleteUntil(Env& env, refreshAPIClient& client, std::string_view taskID,
                                                   std::string_view dsId, std::int64_t timeoutSeconds,
                                                   const refreshBaseline& baseline, TimePoint deadline) {
  refreshWait wait{env, client, std::string(dsId), timeoutSeconds, baseline, deadline};
  // Each later task is followed in turn, under the one deadline.
  for (std::string task(taskID);;) {
    // An error ends the wait, an empty step means the update is done, and an ID becomes the next
    // task to follow. The deadline is not renewed, so a chain of tasks cannot extend the wait.
    taskWaitStep step = wait.followTask(task);
    if (!step) return base::Fail(step.error());
    if (!*step) return {};
    task = **step;
  }
}

base::Error failedRefreshTaskError(std::string_view, std::string_view dsId, std::string_view endStatus,
                                   std::string_view message) {
  if (endStatus == "CANCELED")
    return base::Errorf("数据集 %s 本次更新任务已被取消%s；未发现可证明成功的后续任务", dsId, bracketed(message));
  // A failure without a message gets a stock text, whereas the cancelled form above simply leaves
  // out its brackets.
  return base::Errorf("数据集 %s 更新任务失败: %s；未发现可证明成功的后续任务", dsId,
                      message.empty() ? std::string_view("未知错误") : message);
}

// ---- the dataset-state wait ------------------------------------------------

base::Result<void> waitForDsStatusComplete(Env& env, refreshAPIClient& client, std::string_view dsId,
                                           std::int64_t timeoutSeconds) {
  return waitForDsStatusCompleteUntil(env, client, dsId, timeoutSeconds, waitDeadline(env.clock, timeoutSeconds));
}

base::Result<void> waitForDsStatusCompleteUntil(Env& env, refreshAPIClient& client, std::string_view dsId,
                                                std::int64_t timeoutSeconds, TimePoint deadline) {
  line(env.err, "等待更新完成（通过轮询数据集状态）...");
  for (int poll = 1;; ++poll) {
    // Tested before each sleep, so the poll made at the deadline itself still counts: a 12-second
    // timeout polls at about 5, 10 and 12 seconds.
    if (env.clock.Now() >= deadline)
      return base::Fail(base::Errorf("等待超时（%d秒），数据集 %s 更新仍在进行中", timeoutSeconds, dsId));
    sleepTowards(env.clock, datasetStatusPollInterval, deadline);
    auto state = fetchDatasetExecutionState(client, dsId);
    if (!state) {
      // Only errors classed as permanent stop the wait; others are retried without a message.
      if (isPermanentDatasetReadError(state.error()))
        return base::Fail(base::Errorf("无法读取数据集 %s 状态，停止等待: %w", dsId, state.error()));
      continue;
    }
    // Tested before the status, so a reading made without permission is never taken as the
    // update's result.
    if (state->PermissionDenied)
      return base::Fail(
          base::Errorf("当前身份无权读取数据集 %s（hasPermission=false），无法确认更新结果", dsId));
    if (env.flags.verbose) line(env.err, base::Format("  数据集状态: %s（第 %d 次轮询）", state->Status, poll));
    if (isDoneStatus(state->Status)) {
      line(env.out, base::Format("✓ 数据集 %s 更新完成", dsId));
      return {};
    }
    // Statuses not named in these tests, including unknown ones, are treated as still in progress.
    if (state->Status == "ERROR" || state->Status == "FAILED")
      return base::Fail(base::Errorf("数据集 %s 更新失败 (status: %s)", dsId, state->Status));
    if (state->Status == "CANCELED") return base::Fail(base::Errorf("数据集 %s 更新已被取消", dsId));
  }
}

}  // namespace commands
