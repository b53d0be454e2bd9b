/*
 * Polls newly created datasets until each has settled or the deadline has passed. The two wait
 * functions load the successful outcomes into one extractionWait record, and each round calls
 * check for the IDs still in its pending map. check reads the dataset's state and either settles
 * it, which erases the ID from the map, or leaves it for the next round. The closing error joins
 * the failure reasons gathered on the way with a list of whatever is still pending.
 */
#include "commands/dataset/extraction_wait.h"

#include <map>

#include "base/fmt.h"
#include "base/strings.h"
#include "clifetch/classify.h"
#include "commands/dataset/refresh.h"
#include "commands/validators.h"
#include "pollutil/poll.h"
#include "taskutil/task.h"

namespace commands {

namespace {

// The datasets still awaited, in outcome order, and the reasons of those
// that will not finish.
struct extractionWait {
  Env& env;
  refreshAPIClient& client;
  std::ostream& w;
  // Kept apart from `pending` so that a round can walk it while entries are erased. IDs stay here
  // after settling, hence the contains test before each check.
  std::vector<std::string> order;
  // Keyed by dataset ID. An entry means the dataset has not settled, so an empty map ends the
  // wait.
  std::map<std::string, datasetMutationResult> pending;
  std::vector<std::string> failures;
  // Counted separately because one timeout entry in `failures` may stand for several datasets.
  int failed = 0;

  // `name` refers into the pending entry, so the erase has to come last. A blank detail drops the
  // brackets altogether.
  void settleFailed(const std::string& id, std::string_view reason, std::string_view detail) {
    const std::string& name = pending[id].Name;
    const std::string suffix = base::TrimSpace(detail).empty() ? std::string() : "（" + std::string(detail) + "）";
    w << base::Format("✗ %s: %s (dsId: %s)%s\n", reason, name, id, suffix);
    failures.push_back(base::Format("%s: %s%s", name, reason, suffix));
    ++failed;
    pending.erase(id);
  }

  void settleDone(const std::string& id) {
    w << base::Format("✓ 首次抽数完成: %s (dsId: %s)\n", pending[id].Name, id);
    pending.erase(id);
  }

  // The creation's own task, read because a later update replaced it on the dataset.
  void checkReplacedTask(const std::string& id, const std::string& taskID) {
    constexpr std::string_view kReason = "无法确认首次抽数结果";
    constexpr std::string_view kDetail = "首抽任务已被后续更新替换，且无法回查其终态: ";
    // A refused ID would be refused again in every round, so it settles the dataset at once.
    if (auto ok = validateURLPathID(taskutil::kTaskIDLabel, taskID); !ok) {
      settleFailed(id, kReason, std::string(kDetail) + ok.error().Text());
      return;
    }
    auto task = taskutil::GetTaskStatus(client, taskID);
    if (!task) {
      const base::Error& err = task.error();
      // Authentication and permanent task errors settle the dataset. After another failure it
      // stays pending and the task is read again in the next round.
      if (pollutil::IsAuthError(err) || taskutil::IsPermanentTaskError(err))
        settleFailed(id, kReason, std::string(kDetail) + err.Text());
      return;
    }
    // A status other than these three settles nothing, so the dataset is polled again.
    if (task->Status == "FINISHED") settleDone(id);
    else if (task->Status == "FAILED") settleFailed(id, "首次抽数失败", task->ErrorMsg);
    else if (task->Status == "CANCELED") settleFailed(id, "首次抽数已取消", task->ErrorMsg);
  }

  // `outcome` refers into the pending entry that settling erases, so it must not be used after a
  // settle call.
  void check(const std::string& id, int poll) {
    const datasetMutationResult& outcome = pending[id];
    if (auto ok = validateURLPathID("dsId", id); !ok) {
      settleFailed(id, "无法读取数据集状态", ok.error().Text());
      return;
    }
    auto state = fetchDatasetExecutionState(client, id);
    if (!state) {
      if (isPermanentDatasetReadError(state.error())) {
        settleFailed(id, "无法读取数据集状态", state.error().Text());
      } else if (env.flags.verbose) {
        env.err << base::Format("  读取 %s 状态失败，稍后重试: %v\n", outcome.Name, state.error());
      }
      return;
    }
    if (state->PermissionDenied) {
      settleFailed(id, "无法读取数据集状态",
                   "当前身份无权读取该数据集（hasPermission=false），无法确认首次抽数结果");
      return;
    }
    if (env.flags.verbose) env.err << base::Format("  %s 状态: %s（第 %d 次轮询）\n", outcome.Name, state->Status, poll);
    // If the creation started task t1 and the dataset now shows t2, the dataset's status describes
    // t2, so t1 is read directly. When either ID is empty there is nothing to compare and the
    // dataset's own status decides.
    if (!outcome.TaskID.empty() && !state->TaskID.empty() && outcome.TaskID != state->TaskID) {
      checkReplacedTask(id, outcome.TaskID);
      return;
    }
    const std::string& s = state->Status;
    if (s == "ERROR" || s == "FAILED") {
      // The message lookup may come back empty; the failure is then still recorded, just without a
      // detail.
      settleFailed(id, "首次抽数失败", fetchDatasetTaskErrorMessage(client, state->TaskID));
    } else if (s == "CANCELED") {
      settleFailed(id, "首次抽数已取消", fetchDatasetTaskErrorMessage(client, state->TaskID));
    } else if (s == "SUCCESS" || s == "FINISHED") {
      // Only an extraction known to be over counts: the creation's task on
      // the dataset, or, without one, a recorded end of a run.
      const bool over = outcome.TaskID.empty() ? !state->LastExecutionEnd.empty() : !state->TaskID.empty();
      // When the creation's task is known, the dataset's task ID equals it here, since a different
      // one returned above. A success that does not pass this test leaves the dataset pending.
      if (over) settleDone(id);
    }
  }
};

}  // namespace

base::Result<void> waitForDatasetExtractions(Env& env, refreshAPIClient& client, std::ostream& w,
                                             const std::vector<datasetMutationResult>& outcomes,
                                             std::int64_t limitSeconds) {
  return waitForDatasetExtractionsUntil(env, client, w, outcomes, limitSeconds, waitDeadline(env.clock, limitSeconds));
}

// The deadline alone ends the loop; `limitSeconds` only appears in the timeout message.
base::Result<void> waitForDatasetExtractionsUntil(Env& env, refreshAPIClient& client, std::ostream& w,
                                                  const std::vector<datasetMutationResult>& outcomes,
                                                  std::int64_t limitSeconds, base::Clock::TimePoint deadline) {
  extractionWait wait{env, client, w, {}, {}, {}, 0};
  for (const datasetMutationResult& o : outcomes) {
    if (!o.Success || o.DSID.empty()) continue;
    // A repeated ID keeps its first place in the order, while the last outcome given for it is the
    // one stored.
    if (!wait.pending.contains(o.DSID)) wait.order.push_back(o.DSID);
    wait.pending[o.DSID] = o;
  }
  if (wait.pending.empty()) return {};
  env.err << base::Format("\n等待 %d 个数据集首次抽数完成...\n", wait.pending.size());

  // The deadline is tested once per round, before the sleep, so a round that has begun checks all
  // pending datasets. A deadline already past means no poll at all, and everything is reported as
  // timed out.
  for (int poll = 1; !wait.pending.empty() && env.clock.Now() < deadline; ++poll) {
    sleepTowards(env.clock, datasetStatusPollInterval, deadline);
    for (const std::string& id : wait.order)
      if (wait.pending.contains(id)) wait.check(id, poll);
  }

  // With one dataset failed and two still running, `unfinished` becomes 3 while `failures` holds
  // two texts: one reason and one timeout entry naming both.
  int unfinished = wait.failed;
  if (!wait.pending.empty()) {
    std::vector<std::string> left;
    for (const std::string& id : wait.order)
      if (auto it = wait.pending.find(id); it != wait.pending.end())
        left.push_back(base::Format("%s (dsId: %s)", it->second.Name, id));
    unfinished += static_cast<int>(left.size());
    wait.failures.push_back(base::Format(
        "等待超时（%d秒），以下数据集抽数仍在进行中，可用 vexods dataset get <dsId> 查看状态: %s", limitSeconds,
        base::Join(left, ", ")));
  }
  if (wait.failures.empty()) return {};
  return base::Fail(base::Errorf("%d 个数据集首次抽数未成功: %s", unfinished, base::Join(wait.failures, "; ")));
}

bool isPermanentDatasetReadError(const base::Error& err) {
  if (err.Empty()) return false;
  return clifetch::HasHTTPStatus(err, {401, 403}) || clifetch::HasBusinessStatus(err, {1002}) ||
         clifetch::IsResourceNotExist(err);
}

std::string fetchDatasetTaskErrorMessage(refreshAPIClient& client, std::string_view taskID) {
  if (taskID.empty()) return {};
  auto task = taskutil::GetTaskStatus(client, taskID);
  return task ? task->ErrorMsg : std::string();
}

void printAutoExtractNotice(std::ostream& err) {
  err << "\nℹ 抽取数据集创建后 BI 已自动触发首次全量抽数（状态为 UPDATING/WAITING）：\n"
         "  - 无需立即手动 refresh；此时 refresh 会报 5001「当前数据集有任务正在执行中」\n"
         "  - 抽数是否成功需确认: 用 vexods dataset get <dsId> 查看 status（FINISHED 为成功）；"
         "建集命令加 --wait 可直接等待首抽到终态\n";
}

}  // namespace commands
