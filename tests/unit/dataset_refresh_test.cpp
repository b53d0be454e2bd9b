// dataset refresh: the preflight, joining a running update, the conflict
// refusals, and the waits, all on the fake clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/fmt.h"
#include "clifetch/apierror.h"
#include "commands/dataset/refresh.h"
#include "commands/root.h"
#include "../support/fake_api_client.h"

namespace commands {
namespace {

using testsupport::HandlerEnv;
using namespace std::chrono_literals;

constexpr const char* kDetail = "/api/data-source/ds1";
constexpr const char* kTrigger = "/api/data-source/ds1/refresh";

// Builds the typed error for a scripted failure. The method is fixed at GET, so a refused POST
// also reads GET in the expected texts. The cases differ in the two status numbers and the
// message: 401 and 403 go in the first number, 5001 and 1002 in the second.
base::Error apiError(int http, int business, std::string message, std::string path) {
  clifetch::APIError e;
  e.StatusCode = http;
  e.BusinessStatus = business;
  e.Message = std::move(message);
  e.Method = "GET";
  e.Path = path;
  e.SetFullText(base::Format("CLI fetch 失败 (GET %s): %s", path, e.Message));
  return clifetch::MakeAPIError(std::move(e));
}

// A dataset detail with the members the run state reads.
std::string detail(std::string status, std::string taskId = "", std::string endTime = "") {
  // The values are spliced in without escaping, so they must not hold quotes or backslashes.
  // Arguments left out give empty strings, not missing members: detail("") still has a taskId,
  // with the value "".
  std::string config = R"("config":{"taskId":")" + taskId + R"(","lastExecution":{"endTime":")" + endTime + R"("}})";
  return R"({"response":{"displayType":"VEXO_INDEX","status":")" + status + R"(",)" + config + "}}";
}
// extra goes in right after the status and has to bring its own leading comma: ,"errorMessage":"m"
// after FAILED gives {"response":{"status":"FAILED","errorMessage":"m"}}.
std::string task(std::string status, std::string extra = "") {
  return R"({"response":{"status":")" + status + "\"" + extra + "}}";
}

// One scripted reply: a text, or a failure.
struct Reply {
  const char* method;
  std::string path;
  // The reply body; without it script() registers err as a failure. An entry with just method,
  // path and text leaves err at its default.
  std::optional<std::string> text;
  base::Error err{};
};
Reply get(std::string path, std::string text) { return {"GET", std::move(path), std::move(text)}; }
Reply getFails(std::string path, base::Error e) { return {"GET", std::move(path), std::nullopt, std::move(e)}; }

// Order matters within one path: the detail is read in the preflight and again after a conflict or
// a failed task, and these reads take the replies in turn. Once they are used up the last one
// repeats, which is how a single RUNNING or WAITING reply lasts until a time-out.
void script(HandlerEnv& h, const std::vector<Reply>& replies) {
  for (const Reply& r : replies) {
    if (r.text)
      h.api->Reply(r.method, r.path, *r.text);
    else
      h.api->Fail(r.method, r.path, r.err);
  }
}

// One run of the command: replies and flags in, then both output streams, the error text, the
// requests and the time slept. A case that leaves out slept also states that the command returned
// without waiting.
struct Case {
  const char* name;
  std::vector<Reply> replies;
  datasetRefreshFlags flags;
  bool raw = false;
  const char* out = "";
  const char* err = "";    // null: only its start is checked
  const char* error = "";  // empty: success
  std::vector<std::string> paths = {};  // empty: not compared
  std::chrono::milliseconds slept{0};
};

// Compares both streams in full, so an extra or missing progress line fails the case. A case with
// a null err must not come here, as the pointer is compared with a string.
void run(const Case& c) {
  HandlerEnv h;
  h.env.flags.raw = c.raw;
  h.env.flags.verbose = true;
  script(h, c.replies);
  auto r = runDatasetRefresh(h.env, *h.api, "ds1", c.flags);
  EXPECT_EQ(r ? std::string() : r.error().Text(), c.error) << c.name;
  EXPECT_EQ(h.out.str(), c.out) << c.name;
  EXPECT_EQ(h.err.str(), c.err) << c.name;
  if (!c.paths.empty()) {
    EXPECT_EQ(h.api->Paths(), c.paths) << c.name;
  }
  EXPECT_EQ(h.clock.Slept(), c.slept) << c.name;
}

// Covers the command where it returns without polling. The preflight read of the detail comes
// first and decides between submitting, joining a running update and refusing; a refused POST can
// lead to a second read that decides again.
TEST(DatasetRefresh, TriggerAndExistingUpdates) {
  // Same business status, different wording: the first message states the conflict, the second
  // doesn't. Only the first can end as a joined update; the second stays an error, with a hint
  // added when the second read finds a task running.
  const base::Error conflict = apiError(0, 5001, "当前数据集有任务正在执行中", kTrigger);
  const base::Error candidate = apiError(0, 5001, "busy", kTrigger);
  // UPDATING and WAITING are joined after trimming and upper-casing, so " updating " counts as
  // UPDATING and no POST is sent. CHANGE_SCHEMA is refused, and so is joining with --overwrite.
  // Without raw the notes go to standard error and standard output stays empty; with raw a joined
  // update prints one JSON line there, whose source tells preflight from server_conflict. A plain
  // error without status 5001 causes no second read, hence two requests.
  const Case cases[] = {
      {"started without waiting",
       {get(kDetail, detail("FINISHED")), {"POST", kTrigger, R"({"response":{"taskId":"t1"}})"}},
       {},
       false,
       "",
       "✓ 数据集 ds1 更新已触发\n",
       "",
       {"GET /api/data-source/ds1", "POST /api/data-source/ds1/refresh"}},
      {"raw without wait prints the response as it came",
       {get(kDetail, detail("")), {"POST", kTrigger, "{\"taskId\": \"t1\"}"}},
       {},
       true,
       "{\"taskId\": \"t1\"}\n"},
      {"updating in lower case with blanks is joined",
       {get(kDetail, detail(" updating ", "t0"))},
       {},
       false,
       "",
       "ℹ 数据集 ds1 已在更新中（status: UPDATING），本次 refresh 未重复提交\n",
       "",
       {"GET /api/data-source/ds1"}},
      {"a joined update under raw is one JSON line",
       {get(kDetail, detail("WAITING"))},
       {},
       true,
       R"({"response":{"dsId":"ds1","reason":"already_updating","source":"preflight","status":"WAITING","submitted":false,"taskId":""},"result":"ok"})"
       "\n"},
      {"an overwrite is never merged into a running update",
       {get(kDetail, detail("UPDATING"))},
       {.overwrite = true},
       false,
       "",
       "",
       "数据集 ds1 已在更新中（status: UPDATING），不能把 --overwrite 合并到现有任务；请等待现有任务结束后重试",
       {"GET /api/data-source/ds1"}},
      {"another exclusive operation",
       {get(kDetail, detail("CHANGE_SCHEMA"))},
       {.wait = true},
       false,
       "",
       "",
       "数据集 ds1 正在执行其他互斥操作（status: CHANGE_SCHEMA），本次 refresh 未提交；请等待该操作结束后重试",
       {"GET /api/data-source/ds1"}},
      {"the preflight read fails",
       {getFails(kDetail, base::NewError("boom"))},
       {},
       false,
       "",
       "",
       "更新前读取数据集状态失败，无法确认数据集类型，未提交 refresh: 读取数据集状态失败: boom"},
      {"a conflict while the dataset runs is joined",
       {get(kDetail, detail("")), {"POST", kTrigger, std::nullopt, conflict}, get(kDetail, detail("UPDATING", "t9"))},
       {},
       true,
       R"({"response":{"dsId":"ds1","reason":"already_updating","source":"server_conflict","status":"UPDATING","submitted":false,"taskId":"t9"},"result":"ok"})"
       "\n"},
      {"a conflict while the dataset is idle",
       {get(kDetail, detail("")), {"POST", kTrigger, std::nullopt, conflict}, get(kDetail, detail("FINISHED"))},
       {},
       false,
       "",
       "",
       "数据集 ds1 已有任务在执行中，本次 refresh 未生效。\n"
       "  可执行: vexods dataset get ds1 查看当前任务状态，等其完成后再 refresh\n"
       "  原始报错: CLI fetch 失败 (GET /api/data-source/ds1/refresh): 当前数据集有任务正在执行中"},
      {"5001 without a conflict message while running",
       {get(kDetail, detail("")), {"POST", kTrigger, std::nullopt, candidate}, get(kDetail, detail("PROCESSING"))},
       {},
       false,
       "",
       "",
       "触发数据集更新失败: CLI fetch 失败 (GET /api/data-source/ds1/refresh): busy\n"
       "  数据集 ds1 当前有任务在执行（status: PROCESSING），本次失败可能是任务冲突，但服务端未明确说明；\n"
       "  可执行: vexods dataset refresh ds1 --wait 跟随该任务，或等其结束后再 refresh"},
      {"5001 without a conflict message while idle",
       {get(kDetail, detail("")), {"POST", kTrigger, std::nullopt, candidate}, get(kDetail, detail(""))},
       {},
       false,
       "",
       "",
       "触发数据集更新失败: CLI fetch 失败 (GET /api/data-source/ds1/refresh): busy"},
      {"another refusal reads the state only once",
       {get(kDetail, detail("")), {"POST", kTrigger, std::nullopt, base::NewError("no")}},
       {},
       false,
       "",
       "",
       "触发数据集更新失败: no",
       {"GET /api/data-source/ds1", "POST /api/data-source/ds1/refresh"}},
  };
  for (const Case& c : cases) run(c);

  HandlerEnv h;
  script(h, {get(kDetail, detail("")), {"POST", kTrigger, "{}"}});
  // With --overwrite the flag travels in the POST body, so the last recorded call is the one to
  // look at. The dataset must be idle here, because a running one refuses the flag.
  ASSERT_TRUE(runDatasetRefresh(h.env, *h.api, "ds1", {.overwrite = true}));
  EXPECT_EQ(h.api->calls.back().body, R"({"overwriteExistingData":true})");
}

// Follows the task named in the trigger reply, polling it every 3 seconds. When it fails or is
// cancelled, the detail is read again and compared with the preflight state to see whether a later
// task has taken over.
TEST(DatasetRefresh, TaskWaitAndReconciliation) {
  const std::string t1 = "/api/task/t1", t2 = "/api/task/t2";
  // The start that standard error must have in the cases that give no exact text.
  const std::string triggered = "✓ 数据集 ds1 更新已触发\n等待更新完成...\n";
  const Reply trigger{"POST", kTrigger, R"({"response":{"taskId":"t1"}})"};
  // The preflight state is t0 with end time e0. After t1 fails, t2 with UPDATING is followed, and
  // t2 with SUCCESS and e1 proves the update done; a detail that still names t1 proves nothing.
  // The sleeps add up: a failed read still costs its turn, so three polls make 9s. The first
  // cancelled case takes 3s for t1, two 5s waits until t2 shows, then 3s for t2, 16s in all. With
  // a time-out of 7 the sleeps are 3, 3 and 1 seconds. Plain read errors are retried; 401 and
  // NOT_FOUND end the wait.
  const Case cases[] = {
      {"waited to success, a failed read skipped",
       {get(kDetail, detail("FINISHED", "t0", "e0")), trigger, get(t1, task("RUNNING")),
        getFails(t1, base::NewError("flaky")), get(t1, task("FINISHED"))},
       {.wait = true},
       false,
       "✓ 数据集 ds1 更新完成\n",
       "✓ 数据集 ds1 更新已触发\n等待更新完成...\n  任务状态: RUNNING（第 1 次轮询）\n"
       "  轮询出错: 查询任务失败: flaky\n  任务状态: FINISHED（第 3 次轮询）\n",
       "",
       {},
       9s},
      {"raw has no effect with wait",
       {get(kDetail, detail("")), trigger, get(t1, task("FINISHED"))},
       {.wait = true},
       true,
       "✓ 数据集 ds1 更新完成\n",
       "✓ 数据集 ds1 更新已触发\n等待更新完成...\n  任务状态: FINISHED（第 1 次轮询）\n",
       "",
       {},
       3s},
      {"failed with the result's error and nothing later",
       {get(kDetail, detail("", "t0", "e0")), trigger,
        get(t1, task("FAILED", R"(,"errorMessage":"","result":{"error":"x"})")), get(kDetail, detail("ERROR", "t1"))},
       {.wait = true},
       false,
       "",
       "✓ 数据集 ds1 更新已触发\n等待更新完成...\n  任务状态: FAILED（第 1 次轮询）\n",
       "数据集 ds1 更新任务失败: x；未发现可证明成功的后续任务",
       {},
       3s},
      {"failed without a message",
       {get(kDetail, detail("")), trigger, get(t1, task("FAILED")), get(kDetail, detail("ERROR"))},
       {.wait = true},
       false,
       "",
       {},
       "数据集 ds1 更新任务失败: 未知错误；未发现可证明成功的后续任务",
       {},
       3s},
      {"a later task that is running is followed",
       {get(kDetail, detail("", "t0", "e0")), trigger, get(t1, task("FAILED", R"(,"errorMessage":"m")")),
        get(kDetail, detail("UPDATING", "t2", "e0")), get(t2, task("FINISHED"))},
       {.wait = true},
       false,
       "✓ 数据集 ds1 更新完成\n",
       "✓ 数据集 ds1 更新已触发\n等待更新完成...\n  任务状态: FAILED（第 1 次轮询）\n"
       "⚠ 本次更新任务已失败（m），但数据集已有后续更新任务（status: UPDATING）；继续等待后续任务\n"
       "等待更新完成...\n  任务状态: FINISHED（第 1 次轮询）\n",
       "",
       {"GET /api/data-source/ds1", "POST /api/data-source/ds1/refresh", "GET /api/task/t1",
        "GET /api/data-source/ds1", "GET /api/task/t2"},
       6s},
      {"a later task has completed the update",
       {get(kDetail, detail("", "t0", "e0")), trigger, get(t1, task("FAILED", R"(,"errorMessage":"m")")),
        get(kDetail, detail("SUCCESS", "t2", "e1"))},
       {.wait = true},
       false,
       "✓ 数据集 ds1 已由后续更新任务更新完成（本次任务已失败（m））\n",
       {},
       "",
       {},
       3s},
      {"an overwrite accepts no later task",
       {get(kDetail, detail("", "t0", "e0")), trigger, get(t1, task("FAILED", R"(,"errorMessage":"m")")),
        get(kDetail, detail("SUCCESS", "t2", "e1"))},
       {.wait = true, .overwrite = true},
       false,
       "",
       {},
       "数据集 ds1 更新任务失败: m；未发现可证明成功的后续任务",
       {},
       3s},
      {"cancelled, then the later task shows up in the reconciliation wait",
       {get(kDetail, detail("", "t0", "e0")), trigger, get(t1, task("CANCELED", R"(,"result":{"error":"stop"})")),
        get(kDetail, detail("UPDATING", "t1", "e0")), getFails(kDetail, base::NewError("flaky")),
        get(kDetail, detail("UPDATING", "t2", "e0")), get(t2, task("FINISHED"))},
       {.wait = true},
       false,
       "✓ 数据集 ds1 更新完成\n",
       "✓ 数据集 ds1 更新已触发\n等待更新完成...\n  任务状态: CANCELED（第 1 次轮询）\n"
       "⚠ 本次更新任务已取消（stop），但数据集仍处于 UPDATING；继续等待任务元数据收敛\n"
       "ℹ 数据集后续更新任务已可见（status: UPDATING），继续等待\n"
       "等待更新完成...\n  任务状态: FINISHED（第 1 次轮询）\n",
       "",
       {},
       3s + 5s + 5s + 3s},
      {"cancelled, and the dataset leaves the joinable statuses",
       {get(kDetail, detail("", "t0", "e0")), trigger, get(t1, task("CANCELED")),
        get(kDetail, detail("WAITING", "t1", "e0")), get(kDetail, detail("CANCELED", "t1", "e0"))},
       {.wait = true},
       false,
       "",
       {},
       "数据集 ds1 本次更新任务已被取消；未发现可证明成功的后续任务",
       {},
       8s},
      {"a task that never ends runs into the time-out, the last sleep cut short",
       {get(kDetail, detail("")), trigger, get(t1, task("RUNNING"))},
       {.wait = true, .timeout = 7},
       false,
       "",
       {},
       "等待超时（7秒），数据集 ds1 更新仍在进行中",
       {},
       7s},
      {"an authorisation failure ends the task wait at once",
       {get(kDetail, detail("")), trigger, getFails(t1, apiError(401, 0, "unauthorized", t1))},
       {.wait = true},
       false,
       "",
       {},
       "无法读取更新任务 t1 状态，停止等待: 查询任务失败: CLI fetch 失败: unauthorized",
       {},
       3s},
      {"a permanent task error ends the task wait at once",
       {get(kDetail, detail("")), trigger, getFails(t1, apiError(200, 1002, "task NOT_FOUND", t1))},
       {.wait = true},
       false,
       "",
       {},
       "无法读取更新任务 t1 状态，停止等待: 查询任务失败: CLI fetch 失败: task NOT_FOUND",
       {},
       3s},
      {"a joined update with a task is followed on that task",
       {get(kDetail, detail("UPDATING", "t1", "e0")), get(t1, task("FINISHED"))},
       {.wait = true},
       false,
       "✓ 数据集 ds1 更新完成\n",
       "ℹ 数据集 ds1 已在更新中（status: UPDATING），等待现有更新完成\n等待更新完成...\n"
       "  任务状态: FINISHED（第 1 次轮询）\n",
       "",
       {},
       3s},
      {"a task ID that cannot stand in a path is never requested",
       {get(kDetail, detail("")), {"POST", kTrigger, R"({"taskId":"../x"})"}},
       {.wait = true},
       false,
       "",
       {},
       "无法等待更新任务: taskId 包含非法字符",
       {"GET /api/data-source/ds1", "POST /api/data-source/ds1/refresh"}},
  };
  for (const Case& c : cases) {
    // A null and an empty err both mean that no exact text is given; the null test has to come
    // first, since the pointer is dereferenced next.
    if (c.err && *c.err) {
      run(c);
      continue;
    }
    // Cases without an expected standard error only check its start.
    HandlerEnv h;
    h.env.flags.verbose = false;
    script(h, c.replies);
    auto r = runDatasetRefresh(h.env, *h.api, "ds1", c.flags);
    EXPECT_EQ(r ? std::string() : r.error().Text(), c.error) << c.name;
    EXPECT_EQ(h.out.str(), c.out) << c.name;
    // rfind with position 0 can match only at the very start, so a result of 0 means the text
    // begins with triggered. What follows, such as warnings about a later task, is left open.
    EXPECT_EQ(h.err.str().rfind(triggered, 0), 0u) << c.name << ": " << h.err.str();
    EXPECT_EQ(h.clock.Slept(), c.slept) << c.name;
  }
}

// Covers the other wait, used when the trigger reply names no task. The dataset detail is polled
// every 5 seconds: FINISHED is success, ERROR and CANCELED are failures, UPDATING and WAITING mean
// going on.
TEST(DatasetRefresh, DatasetStateWait) {
  // An empty object carries no taskId, which is what selects this wait.
  const Reply trigger{"POST", kTrigger, "{}"};
  // A plain read error is skipped but still counted: after UPDATING and the failed read, FINISHED
  // is poll 3 and 15s have passed. hasPermission false ends the wait at the first poll although
  // the status says UPDATING, and so does a 403. With a time-out of 12 the sleeps are 5, 5 and 2
  // seconds; the state is read once more after the shortened sleep, hence three WAITING lines
  // before the time-out error.
  const Case cases[] = {
      {"no task ID: the dataset state decides",
       {get(kDetail, detail("")), trigger, get(kDetail, detail("UPDATING")), getFails(kDetail, base::NewError("x")),
        get(kDetail, detail("finished"))},
       {.wait = true},
       false,
       "✓ 数据集 ds1 更新完成\n",
       "✓ 数据集 ds1 更新已触发\n等待更新完成（通过轮询数据集状态）...\n  数据集状态: UPDATING（第 1 次轮询）\n"
       "  数据集状态: FINISHED（第 3 次轮询）\n",
       "",
       {},
       15s},
      {"ERROR", {get(kDetail, detail("")), trigger, get(kDetail, detail("ERROR"))}, {.wait = true}, false, "",
       "✓ 数据集 ds1 更新已触发\n等待更新完成（通过轮询数据集状态）...\n  数据集状态: ERROR（第 1 次轮询）\n",
       "数据集 ds1 更新失败 (status: ERROR)", {}, 5s},
      {"CANCELED", {get(kDetail, detail("")), trigger, get(kDetail, detail("CANCELED"))}, {.wait = true}, false, "",
       "✓ 数据集 ds1 更新已触发\n等待更新完成（通过轮询数据集状态）...\n  数据集状态: CANCELED（第 1 次轮询）\n",
       "数据集 ds1 更新已被取消", {}, 5s},
      {"hasPermission false",
       {get(kDetail, detail("")), trigger, get(kDetail, R"({"hasPermission":false,"status":"UPDATING"})")},
       {.wait = true}, false, "",
       "✓ 数据集 ds1 更新已触发\n等待更新完成（通过轮询数据集状态）...\n",
       "当前身份无权读取数据集 ds1（hasPermission=false），无法确认更新结果", {}, 5s},
      {"a permanent read error",
       {get(kDetail, detail("")), trigger, getFails(kDetail, apiError(403, 0, "forbidden", kDetail))},
       {.wait = true}, false, "",
       "✓ 数据集 ds1 更新已触发\n等待更新完成（通过轮询数据集状态）...\n",
       "无法读取数据集 ds1 状态，停止等待: 读取数据集状态失败: CLI fetch 失败 (GET /api/data-source/ds1): forbidden",
       {}, 5s},
      {"the deadline", {get(kDetail, detail("")), trigger, get(kDetail, detail("WAITING"))},
       {.wait = true, .timeout = 12}, false, "",
       "✓ 数据集 ds1 更新已触发\n等待更新完成（通过轮询数据集状态）...\n  数据集状态: WAITING（第 1 次轮询）\n"
       "  数据集状态: WAITING（第 2 次轮询）\n  数据集状态: WAITING（第 3 次轮询）\n",
       "等待超时（12秒），数据集 ds1 更新仍在进行中", {}, 12s},
  };
  for (const Case& c : cases) run(c);

  HandlerEnv h;
  // Called directly, as checkWaitTimeout() refuses 0 together with --wait. The deadline has passed
  // before the first poll, so no request is made and no reply needs scripting.
  auto r = waitForDsStatusComplete(h.env, *h.api, "ds1", 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "等待超时（0秒），数据集 ds1 更新仍在进行中");
  EXPECT_TRUE(h.api->calls.empty());
}

TEST(DatasetRefresh, CommandRecordAndTimeoutCheck) {
  auto p = NewProgram();
  cli::Command* refresh = p->root->Find({"dataset", "refresh"});
  ASSERT_NE(refresh, nullptr);
  EXPECT_EQ(refresh->use, "refresh <ds_id>");
  EXPECT_EQ(refresh->shortText, "触发数据集更新");
  EXPECT_TRUE(refresh->args);
  EXPECT_EQ(refresh->Flags().Lookup("wait")->Usage(), "等待更新完成后返回");
  EXPECT_EQ(refresh->Flags().Lookup("timeout")->DefaultText(), "300");
  EXPECT_EQ(refresh->Flags().Lookup("overwrite")->Usage(), "覆盖旧数据模式（全量覆盖，忽略增量配置）");

  // Without --wait the time-out is not looked at, so 0 passes; with it, 1 is the smallest value
  // accepted.
  EXPECT_TRUE(checkWaitTimeout(false, 0));
  EXPECT_TRUE(checkWaitTimeout(true, 1));
  for (std::int64_t t : {0, -5}) {
    auto r = checkWaitTimeout(true, t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "--timeout 必须大于 0（--wait 的等待超时秒数），当前值: " + std::to_string(t));
  }
}

}  // namespace
}  // namespace commands
