/*
 * Checks how task states are read and waited for, using a scripted client and a fake clock in
 * place of a server and real time. GetTaskStatus makes one read; WaitForTask, WaitForTasks and
 * pollTaskResultWithTimeout repeat reads until an end state, an error or the time-out. The three
 * waiting functions treat errors differently, and the tables here spell that out. A test must
 * script its paths before the call, and afterwards it looks at the recorded calls, the time slept
 * and the diagnostic text.
 */
#include "taskutil/task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/fmt.h"
#include "clifetch/apierror.h"
#include "pollutil/poll.h"
#include "taskutil/wait.h"

namespace taskutil {
namespace {

using namespace std::chrono_literals;

// Answers Do from a script per path; the last answer of a path repeats.
class FakeClient : public clifetch::APIClient {
 public:
  // Replaces whatever was scripted for this path and leaves other paths alone. An empty list
  // behaves like a path that was never scripted.
  void Script(const std::string& path, std::vector<base::Result<std::string>> answers) {
    script_[path] = std::deque<base::Result<std::string>>(answers.begin(), answers.end());
  }
  base::Result<std::string> Do(std::string_view method, std::string_view path, std::string_view body) override {
    // Recorded before the answer is looked up, so failed and unscripted requests count too. The
    // body is added only when there is one, which keeps a plain read at "GET path".
    calls.push_back(std::string(method) + " " + std::string(path) + (body.empty() ? "" : " " + std::string(body)));
    // An empty std::function throws when called, hence the test first. A hook that advances the
    // clock here makes the request itself seem to take time.
    if (beforeAnswer) beforeAnswer();
    auto it = script_.find(std::string(path));
    if (it == script_.end() || it->second.empty()) return base::Fail(base::NewError("unscripted " + std::string(path)));
    // Must be a copy: pop_front below destroys the front element, and a reference to it would
    // dangle.
    base::Result<std::string> answer = it->second.front();
    // The last answer stays in the queue, so a script of one entry can serve a whole time-out.
    if (it->second.size() > 1) it->second.pop_front();
    return answer;
  }
  base::Result<std::string> DoMultipart(std::string_view, std::string_view, const clifetch::FormFiles&,
                                        const clifetch::FormFields&) override {
    // Uploads fail and are not recorded, so they would not show in calls.
    return base::Fail(base::NewError("no uploads here"));
  }
  int CallsTo(const std::string& path) const {
    int n = 0;
    // The whole entry must match, so neither another method nor a request with a body is counted.
    for (const auto& c : calls) n += c == "GET " + path;
    return n;
  }

  std::vector<std::string> calls;
  // Optional; runs inside each Do, after the call is recorded and before its answer is chosen.
  std::function<void()> beforeAnswer;

 private:
  std::map<std::string, std::deque<base::Result<std::string>>> script_;
};

// Wraps the status in a "response" object. The text is pasted in without escaping, so it must not
// hold quotes or backslashes.
base::Result<std::string> Status(const std::string& status) {
  return R"({"response":{"status":")" + status + R"("}})";
}
// Gives an error the same type as a scripted answer, so one list can mix failures and statuses.
base::Result<std::string> Failure(base::Error e) { return base::Fail(std::move(e)); }

base::Error APIFailure(int httpStatus, int businessStatus, const std::string& message, const std::string& path) {
  clifetch::APIError e;
  e.StatusCode = httpStatus;
  e.BusinessStatus = businessStatus;
  e.Message = message;
  e.Method = "GET";
  e.Path = path;
  // The full text carries the request line as well as the message, which lets tests see whether
  // that line is removed or kept on the way out.
  e.SetFullText(base::Format("CLI fetch 失败 (GET %s): %s", path, message));
  return clifetch::MakeAPIError(e);
}

// A status that is not a string reads as empty, not as an error, and so does a bare null answer.
// The payload is the "response" object if there is one, else the top level. An empty errorMessage
// gives way to result.error, but a filled one wins over it.
TEST(GetTaskStatus, ReadsTheTypedMembersOfThePayload) {
  struct Case {
    std::string response;
    std::string status, taskType, createdOn, errorMsg;
  };
  const Case cases[] = {
      {R"({"response":{"status":"FINISHED"}})", "FINISHED", "", "", ""},
      {R"({"response":{"status":7,"taskType":"IMPORT","createdOn":"2024-01-02"}})", "", "IMPORT", "2024-01-02", ""},
      {R"({"status":"FAILED","errorMessage":"","result":{"error":"x"}})", "FAILED", "", "", "x"},
      {R"({"status":"FAILED","errorMessage":"bad","result":{"error":"x"}})", "FAILED", "", "", "bad"},
      {R"({"response":[1],"status":"RUNNING"})", "RUNNING", "", "", ""},  // "response" not an object
      {"null", "", "", "", ""},
  };
  for (const Case& c : cases) {
    FakeClient client;
    client.Script("/api/task/t1", {c.response});
    auto info = GetTaskStatus(client, "t1");
    ASSERT_TRUE(info.has_value()) << c.response << ": " << info.error().Text();
    EXPECT_EQ(info->ID, "t1");
    EXPECT_EQ(info->Status, c.status) << c.response;
    EXPECT_EQ(info->TaskType, c.taskType) << c.response;
    EXPECT_EQ(info->CreatedOn, c.createdOn) << c.response;
    EXPECT_EQ(info->ErrorMsg, c.errorMsg) << c.response;
    EXPECT_EQ(client.calls, std::vector<std::string>{"GET /api/task/t1"});
  }
}

// "result" is found directly in RawData, which shows that the "response" wrapper has already been
// taken off.
TEST(GetTaskStatus, RawDataIsThePayload) {
  FakeClient client;
  client.Script("/api/task/t1", {R"({"response":{"status":"FINISHED","result":{"rows":3}}})"});
  auto info = GetTaskStatus(client, "t1");
  ASSERT_TRUE(info.has_value());
  const base::json::Object* result = base::json::GetObject(info->RawData, "result");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(base::json::GetNumber(*result, "rows"), 3);
}

// Valid JSON is not enough: a list or a string fails just like broken text, since the members are
// read from an object.
TEST(GetTaskStatus, UndecodableResponse) {
  for (std::string text : {"not json", "[1,2]", "\"FINISHED\""}) {
    FakeClient client;
    client.Script("/api/task/t1", {text});
    auto info = GetTaskStatus(client, "t1");
    ASSERT_FALSE(info.has_value()) << text;
    EXPECT_TRUE(info.error().Text().starts_with("解析响应失败: ")) << info.error().Text();
  }
  FakeClient client;
  client.Script("/api/task/t1", {std::string("[1,2]")});
  EXPECT_EQ(GetTaskStatus(client, "t1").error().Text(), "解析响应失败: cannot unmarshal array into object");
}

// The ID becomes part of the request path, so it is checked first. The empty call list proves that
// nothing was sent.
TEST(GetTaskStatus, RefusesAnIDThatWouldLeaveItsPathSegment) {
  struct Case {
    std::string id, want;
  };
  const Case cases[] = {
      {"", "taskId 不能为空"},
      {" t1", "taskId 不能包含首尾空白字符"},
      {"a%2Fb", "taskId 包含非法字符"},
      {"..", "taskId 包含非法字符"},
  };
  for (const Case& c : cases) {
    FakeClient client;
    auto info = GetTaskStatus(client, c.id);
    ASSERT_FALSE(info.has_value()) << c.id;
    EXPECT_EQ(info.error().Text(), c.want) << c.id;
    EXPECT_TRUE(client.calls.empty());
  }
}

// Only the text is cleaned. The original error stays attached, so Is and FindAs still work for
// callers that must tell kinds of error apart.
TEST(GetTaskStatus, RequestErrorHidesTheRequestAndTheID) {
  const std::string id = "tk-42";
  struct Case {
    base::Error inner;
    std::string want;
  };
  const Case cases[] = {
      // a structured error: its own request line goes, the ID in the message becomes <taskId>
      {APIFailure(404, 0, "task tk-42 not found", "/api/task/tk-42"),
       "查询任务失败: CLI fetch 失败: task <taskId> not found"},
      // a plain error: the request line is removed through the pattern
      {base::NewError("CLI fetch 失败 (GET /api/task/tk-42): boom (POST /api/x?id=tk-42&a=1) end"),
       "查询任务失败: CLI fetch 失败: boom end"},
      // a parenthesised request that doesn't name the task stays
      {base::NewError("CLI fetch 失败 (GET /api/other): boom"), "查询任务失败: CLI fetch 失败 (GET /api/other): boom"},
  };
  for (const Case& c : cases) {
    FakeClient client;
    client.Script("/api/task/" + id, {Failure(c.inner)});
    auto info = GetTaskStatus(client, id);
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().Text(), c.want);
    EXPECT_TRUE(info.error().Is(c.inner));
  }
  // the bridge's error stays classifiable behind the task error
  FakeClient client;
  // The cleaned text says only "expired", so the verdict below has to come from the status 401
  // kept in the wrapped error.
  client.Script("/api/task/" + id, {Failure(APIFailure(401, 0, "expired", "/api/task/" + id))});
  auto info = GetTaskStatus(client, id);
  ASSERT_FALSE(info.has_value());
  EXPECT_TRUE(pollutil::IsAuthError(info.error()));
  EXPECT_NE(info.error().FindAs<clifetch::APIError>(), nullptr);
}

TEST(IsPermanentTaskError, BusinessStatusesAndTexts) {
  struct Case {
    base::Error err;
    bool want;
  };
  // The business status can decide alone: 1002 is permanent even with HTTP 200, while 1012 is not,
  // even with HTTP 500. In plain texts letter case matters, so "NOT_FOUND" counts and "not_found"
  // does not.
  const Case cases[] = {
      {base::Error(), false},
      {APIFailure(200, 1002, "no such task", "/api/task/t"), true},
      {APIFailure(500, 5001, "busy", "/api/task/t"), true},
      {APIFailure(500, 1012, "other", "/api/task/t"), false},
      {base::NewError("task NOT_FOUND"), true},
      {base::NewError("Invalid UUID string"), true},
      {base::NewError("not_found"), false},
      {base::NewError("timeout talking to server"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPermanentTaskError(c.err), c.want) << c.err.Text();
}

// gtest builds a new fixture for each test, so scripts, time and diagnostics start empty. Tests
// that loop over cases make their own client and clock for the same reason.
struct Waiting : ::testing::Test {
  FakeClient client;
  base::FakeClock clock;
  std::ostringstream diag;
};

// Failed and cancelled tasks are returned as results here, not as errors. An empty status counts
// as still running, so three reads need two sleeps of 2 s, 4 s in all.
TEST_F(Waiting, WaitForTaskReturnsTheEndState) {
  for (std::string end : {"FINISHED", "FAILED", "CANCELED"}) {
    FakeClient c;
    base::FakeClock clk;
    c.Script("/api/task/t1", {Status("RUNNING"), Status(""), Status(end)});
    auto info = WaitForTask(c, "t1", 60, 2, false, nullptr, diag, clk);
    ASSERT_TRUE(info.has_value()) << end;
    EXPECT_EQ(info->Status, end);
    EXPECT_EQ(c.CallsTo("/api/task/t1"), 3);
    EXPECT_EQ(clk.Slept(), 4s);  // a fixed sleep of the interval
  }
}

// The status is read before any sleep, so a task that is already finished costs one request and no
// waiting.
TEST_F(Waiting, WaitForTaskFinishedOnFirstReadDoesNotSleep) {
  client.Script("/api/task/t1", {R"({"status":"FINISHED"})"});
  auto info = WaitForTask(client, "t1", 0, 0, false, nullptr, diag, clock);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->ErrorMsg, "");
  EXPECT_EQ(clock.Sleeps(), 0);
}

// Zero selects the defaults of 300 s and 3 s. The read at exactly 300 s is still made, and the
// sleep after it ends at 303 s. The text is the task's own, yet the error can still be recognised
// as a polling time-out.
TEST_F(Waiting, WaitForTaskTimesOutWithDefaults) {
  client.Script("/api/task/t1", {Status("RUNNING")});
  auto info = WaitForTask(client, "t1", 0, 0, false, nullptr, diag, clock);
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error().Text(), "等待超时（300秒），任务仍在执行中");
  EXPECT_TRUE(info.error().Is(pollutil::ErrPollTimeout));
  EXPECT_EQ(clock.Slept(), 303s);  // 3-second sleeps until past 300 s
}

// Auth and permanent errors end the wait on the first read. Other read errors are counted, and the
// fifth in a row ends it.
TEST_F(Waiting, WaitForTaskReadErrors) {
  const std::string path = "/api/task/t1";
  struct Case {
    const char* name;
    std::vector<base::Result<std::string>> script;
    int wantCalls;
    std::string wantText;  // empty: success
  };
  base::Error flaky = base::NewError("connection reset");
  const Case cases[] = {
      {"auth error ends at once", {Failure(APIFailure(401, 0, "expired", path))}, 1,
       "查询任务失败: CLI fetch 失败: expired"},
      {"auth text ends at once", {Failure(base::NewError("Unauthorized"))}, 1, "查询任务失败: Unauthorized"},
      {"permanent error ends at once", {Failure(APIFailure(200, 1002, "gone", path))}, 1,
       "查询任务失败: CLI fetch 失败: gone"},
      {"five failed reads in a row", {Failure(flaky)}, 5,
       "5 consecutive polling errors, last: 查询任务失败: connection reset"},
      {"four failed reads then success",
       {Failure(flaky), Failure(flaky), Failure(flaky), Failure(flaky), Status("RUNNING"), Failure(flaky),
        Failure(flaky), Failure(flaky), Failure(flaky), Status("FINISHED")},
       10, ""},
  };
  for (const Case& c : cases) {
    FakeClient cl;
    base::FakeClock clk;
    cl.Script(path, c.script);
    // The longest case needs nine sleeps of 3 s, 27 s in all, so the 300 s limit plays no part.
    auto info = WaitForTask(cl, "t1", 300, 3, false, nullptr, diag, clk);
    EXPECT_EQ(cl.CallsTo(path), c.wantCalls) << c.name;
    if (c.wantText.empty()) {
      EXPECT_TRUE(info.has_value()) << c.name;
    } else {
      ASSERT_FALSE(info.has_value()) << c.name;
      EXPECT_EQ(info.error().Text(), c.wantText) << c.name;
    }
  }
}

// A failed read is reported and polling goes on. Without the verbose flag the same failure leaves
// no trace in the stream.
TEST_F(Waiting, VerboseReadErrorsGoToTheDiagnosticStream) {
  client.Script("/api/task/t1", {Failure(base::NewError("reset")), Status("FINISHED")});
  ASSERT_TRUE(WaitForTask(client, "t1", 60, 3, true, nullptr, diag, clock).has_value());
  EXPECT_EQ(diag.str(), "  轮询任务状态出错: 查询任务失败: reset\n");

  std::ostringstream quiet;
  FakeClient c;
  c.Script("/api/task/t1", {Failure(base::NewError("reset")), Status("FINISHED")});
  ASSERT_TRUE(WaitForTask(c, "t1", 60, 3, false, nullptr, quiet, clock).has_value());
  EXPECT_EQ(quiet.str(), "");
}

// Elapsed time is cut down to whole seconds: 0.9 s is reported as 0, and 5.9 s, after a sleep of 5
// s, as 5. Progress is told after each read, the final one included.
TEST_F(Waiting, ProgressReportsWholeSecondsSinceTheStart) {
  std::vector<std::string> seen;
  int reads = 0;
  client.beforeAnswer = [&] {
    // Only the first read is slow; reads counts the requests so that later ones take no time.
    if (reads++ == 0) clock.Advance(900ms);  // the first read takes 0.9 s
  };
  client.Script("/api/task/t1", {Status("RUNNING"), Status("FINISHED")});
  auto progress = [&](const std::string& id, const std::string& status, int elapsed) {
    seen.push_back(base::Format("%s %s %d", id, status, elapsed));
  };
  ASSERT_TRUE(WaitForTask(client, "t1", 60, 5, false, progress, diag, clock).has_value());
  EXPECT_EQ(seen, (std::vector<std::string>{"t1 RUNNING 0", "t1 FINISHED 5"}));  // second read at 5.9 s
}

// A bad ID ends the wait with its own message, not as one of five counted polling errors.
TEST_F(Waiting, WaitForTaskRefusesABadIDWithoutReading) {
  auto info = WaitForTask(client, "../x", 60, 3, false, nullptr, diag, clock);
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error().Text(), "taskId 包含非法字符");
  EXPECT_TRUE(client.calls.empty());
}

TEST_F(Waiting, WaitForTasksWithNoIDsReturnsAtOnce) {
  EXPECT_TRUE(WaitForTasks(client, {}, 60, 3, false, nullptr, diag, clock).empty());
  EXPECT_EQ(clock.Sleeps(), 0);
  EXPECT_TRUE(client.calls.empty());
}

// Results keep the order of the IDs, whenever each task settles. One task's permanent error closes
// that task alone, while "c" goes on through two ordinary failures to its end state on the fourth
// read.
TEST_F(Waiting, WaitForTasksSettlesAPermanentErrorAndGoesOn) {
  client.Script("/api/task/a", {Status("RUNNING"), Status("FINISHED")});
  client.Script("/api/task/b", {Failure(APIFailure(200, 1002, "no task", "/api/task/b"))});
  client.Script("/api/task/c", {Failure(base::NewError("reset")), Failure(base::NewError("reset")),
                                Status("RUNNING"), Status("FAILED")});
  auto results = WaitForTasks(client, {"a", "b", "c", "bad/id"}, 60, 3, true, nullptr, diag, clock);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].TaskID, "a");
  ASSERT_TRUE(results[0].Info.has_value());
  EXPECT_EQ(results[0].Info->Status, "FINISHED");
  EXPECT_TRUE(results[0].Err.Empty());

  EXPECT_FALSE(results[1].Info.has_value());
  EXPECT_EQ(results[1].Err.Text(), "查询任务失败: CLI fetch 失败: no task");
  // Once settled, a task is not read again, although the others need further passes.
  EXPECT_EQ(client.CallsTo("/api/task/b"), 1);

  ASSERT_TRUE(results[2].Info.has_value());
  EXPECT_EQ(results[2].Info->Status, "FAILED");
  EXPECT_EQ(client.CallsTo("/api/task/c"), 4);

  // The bad ID fails only its own entry; it appears neither among the scripted paths nor in the
  // diagnostics below.
  EXPECT_EQ(results[3].Err.Text(), "taskId 包含非法字符");
  // Tasks are numbered from 1 in these lines, so "b" is the second. Each failed read gives its own
  // line, which is why "c" appears twice.
  EXPECT_EQ(diag.str(),
            "  轮询第 2 个任务状态出错: 查询任务失败: CLI fetch 失败: no task\n"
            "  轮询第 3 个任务状态出错: 查询任务失败: reset\n"
            "  轮询第 3 个任务状态出错: 查询任务失败: reset\n");
}

// WaitForTask would stop at the fifth of these failures. Here twelve in a row are borne, and only
// the time-out limits them: twelve sleeps of 3 s make 36 s, well within 300.
TEST_F(Waiting, WaitForTasksNeverCountsOrdinaryReadErrors) {
  std::vector<base::Result<std::string>> script(12, Failure(base::NewError("reset")));
  script.push_back(Status("FINISHED"));
  client.Script("/api/task/a", script);
  auto results = WaitForTasks(client, {"a"}, 300, 3, false, nullptr, diag, clock);
  ASSERT_TRUE(results[0].Info.has_value());
  EXPECT_EQ(client.CallsTo("/api/task/a"), 13);
  EXPECT_EQ(diag.str(), "");  // not verbose
}

// The first pass settles ta1 and leaves two tasks running. In the second, tb2 meets the auth
// error, which is then given to tc3 as well without reading it again. The result ta1 already has
// is kept.
TEST_F(Waiting, WaitForTasksAuthErrorSettlesEveryPendingTask) {
  client.Script("/api/task/ta1", {Status("FINISHED")});
  client.Script("/api/task/tb2", {Status("RUNNING"), Failure(base::NewError("HTTP 403 Forbidden"))});
  client.Script("/api/task/tc3", {Status("RUNNING")});
  auto results = WaitForTasks(client, {"ta1", "tb2", "tc3"}, 60, 3, false, nullptr, diag, clock);
  ASSERT_TRUE(results[0].Info.has_value());
  EXPECT_EQ(results[1].Err.Text(), "查询任务失败: HTTP 403 Forbidden");
  EXPECT_EQ(results[2].Err.Text(), "查询任务失败: HTTP 403 Forbidden");
  EXPECT_FALSE(results[2].Info.has_value());
  EXPECT_EQ(client.CallsTo("/api/task/tc3"), 1);  // the pass ended at the auth error
}

// With a 6 s limit and 3 s sleeps there are passes at 0, 3 and 6 s, the last exactly on the limit.
// Task "a" settles at 3 s and is absent from the final pass. Only "b" gets the time-out error, and
// the finished result is not lost.
TEST_F(Waiting, WaitForTasksTimeOut) {
  client.Script("/api/task/a", {Status("RUNNING"), Status("CANCELED")});
  client.Script("/api/task/b", {Status("RUNNING")});
  std::vector<std::string> seen;
  auto progress = [&](const std::string& id, const std::string& status, int elapsed) {
    seen.push_back(base::Format("%s %s %d", id, status, elapsed));
  };
  auto results = WaitForTasks(client, {"a", "b"}, 6, 3, false, progress, diag, clock);
  ASSERT_TRUE(results[0].Info.has_value());
  EXPECT_EQ(results[0].Info->Status, "CANCELED");
  EXPECT_EQ(results[1].Err.Text(), "等待超时（6秒）: polling timed out");
  EXPECT_TRUE(results[1].Err.Is(pollutil::ErrPollTimeout));
  EXPECT_EQ(seen, (std::vector<std::string>{"a RUNNING 0", "b RUNNING 0", "a CANCELED 3", "b RUNNING 3",
                                            "b RUNNING 6"}));
}

// The result is taken from as deep as the answer allows: result.response if present, else the
// result object itself. If "result" is missing or not an object, the whole payload is returned.
// Keys come out sorted, so "result" precedes "status" in the third case.
TEST_F(Waiting, TaskResultOfAFinishedTask) {
  struct Case {
    std::string response, want;
  };
  const Case cases[] = {
      {R"({"response":{"status":"FINISHED","result":{"response":{"rows":[1]},"x":1}}})", R"({"rows":[1]})"},
      {R"({"status":"FINISHED","result":{"type":"fileName","value":"f.json"}})", R"({"type":"fileName","value":"f.json"})"},
      {R"({"status":"FINISHED","result":"text"})", R"({"result":"text","status":"FINISHED"})"},
      {R"({"status":"FINISHED"})", R"({"status":"FINISHED"})"},
  };
  for (const Case& c : cases) {
    FakeClient cl;
    cl.Script("/api/task/t1", {Status("RUNNING"), c.response});
    auto result = pollTaskResultWithTimeout(cl, "t1", 60, false, diag, clock);
    ASSERT_TRUE(result.has_value()) << c.response;
    EXPECT_EQ(base::json::WriteCompact(*result), c.want);
  }
}

// Unlike WaitForTask, this function turns FAILED and CANCELED into errors. An undecodable answer
// counts towards the five errors in a row, and so does a permanent error, which would end
// WaitForTask at once. Only an auth error stops on the first read, and its text keeps the request
// line.
TEST_F(Waiting, TaskResultFailures) {
  const std::string path = "/api/task/t1";
  struct Case {
    const char* name;
    std::vector<base::Result<std::string>> script;
    int timeout;
    int wantCalls;
    std::string want;
  };
  base::Error flaky = base::NewError("reset");
  const Case cases[] = {
      {"failed without message", {Status("FAILED")}, 60, 1, "任务失败: "},
      {"failed with message", {R"({"status":"FAILED","errorMessage":"disk full"})"}, 60, 1, "任务失败: disk full"},
      {"failed with result error", {R"({"status":"FAILED","result":{"error":"bad sql"}})"}, 60, 1,
       "任务失败: bad sql"},
      {"cancelled ends at once", {Status("RUNNING"), Status("CANCELED")}, 60, 2, "任务失败: 任务已取消"},
      {"cancelled with message", {R"({"status":"CANCELED","errorMessage":"by admin"})"}, 60, 1,
       "任务失败: 任务已取消: by admin"},
      {"time-out", {Status("RUNNING")}, 10, 6, "任务超时（10秒），请稍后重试"},
      {"default time-out", {Status("")}, 0, 151, "任务超时（300秒），请稍后重试"},
      {"auth error at once", {Failure(APIFailure(403, 0, "denied", path))}, 60, 1,
       "CLI fetch 失败 (GET /api/task/t1): denied"},
      {"five request errors", {Failure(flaky)}, 60, 5, "5 consecutive polling errors, last: reset"},
      {"five undecodable answers", {std::string("<html>")}, 60, 5, "5 consecutive polling errors, last: 解析 JSON 失败: "},
      {"five list answers", {std::string("[1]")}, 60, 5,
       "5 consecutive polling errors, last: 解析 JSON 失败: cannot unmarshal array into object"},
      {"permanent errors only count", {Failure(APIFailure(200, 1002, "gone", path))}, 60, 5,
       "5 consecutive polling errors, last: CLI fetch 失败 (GET /api/task/t1): gone"},
  };
  for (const Case& c : cases) {
    FakeClient cl;
    base::FakeClock clk;
    cl.Script(path, c.script);
    auto result = pollTaskResultWithTimeout(cl, "t1", c.timeout, false, diag, clk);
    ASSERT_FALSE(result.has_value()) << c.name;
    // The decoder's wording for broken text is not fixed here, so this case compares the beginning
    // only; the others must match in full.
    if (c.want.ends_with("解析 JSON 失败: ")) {  // the decoder's own words follow
      EXPECT_TRUE(result.error().Text().starts_with(c.want)) << c.name << ": " << result.error().Text();
    } else {
      EXPECT_EQ(result.error().Text(), c.want) << c.name;
    }
    EXPECT_EQ(cl.CallsTo(path), c.wantCalls) << c.name;
  }
}

// The status is reported after each read, the finished one included, so two reads give two lines
// but only one sleep.
TEST_F(Waiting, TaskResultSleepsTwoSecondsAndReportsStatusWhenVerbose) {
  client.Script("/api/task/t1", {Status("RUNNING"), Status("FINISHED")});
  ASSERT_TRUE(pollTaskResultWithTimeout(client, "t1", 60, true, diag, clock).has_value());
  EXPECT_EQ(diag.str(), "  任务状态: RUNNING\n  任务状态: FINISHED\n");
  EXPECT_EQ(clock.Slept(), 2s);
}

}  // namespace
}  // namespace taskutil
