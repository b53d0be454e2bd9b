// The wait for the first extraction of new datasets, on the fake clock, and
// the notices the creations print.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/fmt.h"
#include "clifetch/apierror.h"
#include "commands/dataset/extraction_wait.h"
#include "../support/fake_api_client.h"

namespace commands {
namespace {

using testsupport::HandlerEnv;
using namespace std::chrono_literals;

// Builds the detail reply of a dataset. The pieces are pasted in without escaping, so they must
// not contain quotes or backslashes. Arguments left out give members with empty texts, not missing
// members.
std::string detail(std::string status, std::string taskId = "", std::string endTime = "") {
  return R"({"response":{"status":")" + status + R"(","config":{"taskId":")" + taskId +
         R"(","lastExecution":{"endTime":")" + endTime + R"("}}}})";
}

// Here the name comes before the task, so that the task can be left out, but the struct wants the
// task first. Swapping the two would still compile, as both are strings.
datasetMutationResult created(std::string id, std::string name, std::string task = "") {
  return {true, std::move(id), std::move(task), std::move(name), ""};
}

// The full text is what Text() returns and what the wanted messages below contain, while the
// status code is what makes the error permanent. Both have to be set.
base::Error httpError(int status, std::string path) {
  clifetch::APIError e;
  e.StatusCode = status;
  e.Message = "forbidden";
  e.SetFullText(base::Format("CLI fetch 失败 (GET %s): forbidden", path));
  return clifetch::MakeAPIError(std::move(e));
}

TEST(DatasetExtractionWait, Outcomes) {
  struct Case {
    const char* name;
    std::vector<datasetMutationResult> outcomes;
    // Several replies for the same path are used in order, one per poll. "!403" becomes an API
    // error with that status, and another text after the mark becomes a plain error without one.
    std::vector<std::pair<std::string, std::string>> replies;  // GET path -> text ("!" + text: a failure)
    std::int64_t limit;
    const char* out;
    const char* error;  // empty: success
    // The first poll comes after 5 seconds and the next ones 5 seconds apart, with the last sleep
    // cut to fit the limit. An end seen in the third reply gives 15s, a limit of 12 gives 5 + 5 +
    // 2, and a limit of 7 gives 5 + 2.
    std::chrono::milliseconds slept;
  };
  // With a creation task, the dataset's status counts only while config.taskId is that task. If
  // another task has taken its place, the end of the first one is read from /api/task. Without a
  // creation task, SUCCESS needs a last execution end time, so the second case passes over the one
  // with an empty time. An ID given twice is awaited once, at its first position and with its last
  // name, which is why a2 stands before b and the count is 2.
  const Case cases[] = {
      {"finished with the creation's task, in the first poll",
       {created("ds1", "a", "t1")},
       {{"/api/data-source/ds1", detail("FINISHED", "t1")}},
       600,
       "✓ 首次抽数完成: a (dsId: ds1)\n",
       "",
       5s},
      {"no creation task: the last execution end decides",
       {created("ds1", "a")},
       {{"/api/data-source/ds1", detail("UPDATING")}, {"/api/data-source/ds1", detail("SUCCESS", "", "")},
        {"/api/data-source/ds1", detail("SUCCESS", "", "2024-01-01")}},
       600,
       "✓ 首次抽数完成: a (dsId: ds1)\n",
       "",
       15s},
      {"FINISHED without config.taskId stays pending until the limit",
       {created("ds1", "a", "t1")},
       {{"/api/data-source/ds1", detail("FINISHED")}},
       12,
       "",
       "1 个数据集首次抽数未成功: 等待超时（12秒），以下数据集抽数仍在进行中，可用 vexods dataset get <dsId> 查看状态: "
       "a (dsId: ds1)",
       12s},
      {"a replaced first task read as cancelled",
       {created("ds1", "a", "t1")},
       {{"/api/data-source/ds1", detail("UPDATING", "t2")},
        {"/api/task/t1", R"({"response":{"status":"CANCELED","errorMessage":"M"}})"}},
       600,
       "✗ 首次抽数已取消: a (dsId: ds1)（M）\n",
       "1 个数据集首次抽数未成功: a: 首次抽数已取消（M）",
       5s},
      {"a replaced first task that cannot be read back",
       {created("ds1", "a", "t1")},
       {{"/api/data-source/ds1", detail("UPDATING", "t2")}, {"/api/task/t1", "!Invalid UUID"}},
       600,
       "✗ 无法确认首次抽数结果: a (dsId: ds1)（首抽任务已被后续更新替换，且无法回查其终态: 查询任务失败: Invalid UUID）\n",
       "1 个数据集首次抽数未成功: a: 无法确认首次抽数结果（首抽任务已被后续更新替换，且无法回查其终态: "
       "查询任务失败: Invalid UUID）",
       5s},
      {"failed, with the task's message; blanks give no suffix",
       {created("ds1", "a", "t1"), created("ds2", "b", "t2")},
       {{"/api/data-source/ds1", detail("ERROR", "t1")},
        {"/api/task/t1", R"({"response":{"status":"FAILED","errorMessage":"bad sql"}})"},
        {"/api/data-source/ds2", detail("FAILED", "t2")},
        {"/api/task/t2", R"({"response":{"status":"FAILED","errorMessage":"   "}})"}},
       600,
       "✗ 首次抽数失败: a (dsId: ds1)（bad sql）\n✗ 首次抽数失败: b (dsId: ds2)\n",
       "2 个数据集首次抽数未成功: a: 首次抽数失败（bad sql）; b: 首次抽数失败",
       5s},
      {"a permanent read error settles at once, the others time out",
       {created("ds1", "a"), created("ds2", "b"), created("ds3", "c")},
       {{"/api/data-source/ds1", "!403"}, {"/api/data-source/ds2", detail("UPDATING")},
        {"/api/data-source/ds3", "!flaky"}},
       7,
       "✗ 无法读取数据集状态: a (dsId: ds1)（读取数据集状态失败: CLI fetch 失败 (GET /api/data-source/ds1): forbidden）\n",
       "3 个数据集首次抽数未成功: a: 无法读取数据集状态（读取数据集状态失败: CLI fetch 失败 (GET "
       "/api/data-source/ds1): forbidden）; 等待超时（7秒），以下数据集抽数仍在进行中，可用 vexods dataset get <dsId> "
       "查看状态: b (dsId: ds2), c (dsId: ds3)",
       7s},
      {"hasPermission false",
       {created("ds1", "a")},
       {{"/api/data-source/ds1", R"({"hasPermission":false})"}},
       600,
       "✗ 无法读取数据集状态: a (dsId: ds1)（当前身份无权读取该数据集（hasPermission=false），无法确认首次抽数结果）\n",
       "1 个数据集首次抽数未成功: a: 无法读取数据集状态（当前身份无权读取该数据集（hasPermission=false），无法确认首次抽数结果）",
       5s},
      {"nothing to await: failed outcomes and outcomes without an ID",
       {{false, "ds1", "", "a", "x"}, {true, "", "t", "b", ""}},
       {},
       600,
       "",
       "",
       0s},
      {"a limit of 0 polls nothing",
       {created("ds1", "a"), created("ds2", "b"), created("ds1", "a2")},
       {},
       0,
       "",
       "2 个数据集首次抽数未成功: 等待超时（0秒），以下数据集抽数仍在进行中，可用 vexods dataset get <dsId> 查看状态: "
       "a2 (dsId: ds1), b (dsId: ds2)",
       0s},
      {"a dataset ID that cannot stand in a path is never requested",
       {created("a/b", "a")},
       {},
       600,
       "✗ 无法读取数据集状态: a (dsId: a/b)（dsId 包含非法字符）\n",
       "1 个数据集首次抽数未成功: a: 无法读取数据集状态（dsId 包含非法字符）",
       5s},
  };
  // The clock is fake, so the waits take no real time; what the code slept is read from it
  // afterwards.
  for (const Case& c : cases) {
    HandlerEnv h;
    for (const auto& [path, text] : c.replies) {
      if (text == "!403")
        h.api->Fail("GET", path, httpError(403, path));
      else if (!text.empty() && text[0] == '!')
        h.api->Fail("GET", path, base::NewError(text.substr(1)));
      else
        h.api->Reply("GET", path, text);
    }
    // The outcome of each dataset goes to this stream, while the progress lines go to the error
    // stream of the environment.
    std::ostringstream w;
    auto r = waitForDatasetExtractions(h.env, *h.api, w, c.outcomes, c.limit);
    EXPECT_EQ(r ? std::string() : r.error().Text(), c.error) << c.name;
    EXPECT_EQ(w.str(), c.out) << c.name;
    EXPECT_EQ(h.clock.Slept(), c.slept) << c.name;
    // The heading is expected whenever there is something to wait for. That includes a limit of 0,
    // which sleeps for 0 seconds but still names its datasets as unfinished. The case with nothing
    // to await also sleeps 0 seconds but has a limit of 600, so it must stay silent.
    const bool awaited = c.slept > 0s || c.limit == 0;
    // rfind with position 0 can match at the start alone, so this tests for a prefix.
    EXPECT_EQ(h.err.str().rfind("\n等待 ", 0) == 0, awaited) << c.name << ": " << h.err.str();
    // The case is picked by the start of its name, so renaming it would switch this check off
    // unnoticed.
    if (std::string(c.name).starts_with("a dataset ID")) {
      EXPECT_TRUE(h.api->calls.empty());
    }
  }
}

TEST(DatasetExtractionWait, VerboseLines) {
  HandlerEnv h;
  h.env.flags.verbose = true;
  // The status is sent in lower case and wanted in upper case in the printed line.
  h.api->Reply("GET", "/api/data-source/ds1", detail("updating"));
  // A plain error counts as passing: it is reported, uses up the second poll and leaves the
  // dataset pending, so the next status line is numbered 3.
  h.api->Fail("GET", "/api/data-source/ds1", base::NewError("flaky"));
  h.api->Reply("GET", "/api/data-source/ds1", detail("UPDATING"));
  std::ostringstream w;
  // A limit of 15 leaves room for three polls, one for each reply above. The last one still says
  // UPDATING, so the wait ends as an error.
  auto r = waitForDatasetExtractions(h.env, *h.api, w, {created("ds1", "a")}, 15);
  ASSERT_FALSE(r);
  EXPECT_EQ(h.err.str(),
            "\n等待 1 个数据集首次抽数完成...\n  a 状态: UPDATING（第 1 次轮询）\n"
            "  读取 a 状态失败，稍后重试: 读取数据集状态失败: flaky\n  a 状态: UPDATING（第 3 次轮询）\n");
}

TEST(DatasetExtractionWait, PermanentReadErrors) {
  // The API error is wrapped with %w, as the reading code does, so the check has to look through
  // the wrapper to find the status codes.
  auto api = [](int http, int business, std::string msg) {
    clifetch::APIError e;
    e.StatusCode = http;
    e.BusinessStatus = business;
    e.Message = std::move(msg);
    return base::Errorf("读取数据集状态失败: %w", clifetch::MakeAPIError(std::move(e)));
  };
  // No error at all is not a permanent one.
  EXPECT_FALSE(isPermanentDatasetReadError(base::Error()));
  EXPECT_TRUE(isPermanentDatasetReadError(api(401, 0, "")));
  EXPECT_TRUE(isPermanentDatasetReadError(api(403, 0, "")));
  // The HTTP status is 200 here, so the decision rests on the business status. For 1002 an empty
  // message is enough, while 1012 counts only if the message says that the dataset does not exist.
  EXPECT_TRUE(isPermanentDatasetReadError(api(200, 1002, "")));
  EXPECT_TRUE(isPermanentDatasetReadError(api(200, 1012, "dataset does not exist")));
  EXPECT_FALSE(isPermanentDatasetReadError(api(200, 1012, "something else")));
  EXPECT_FALSE(isPermanentDatasetReadError(api(500, 0, "")));
  // An error that holds no API error counts as temporary, so a wait would poll again.
  EXPECT_FALSE(isPermanentDatasetReadError(base::NewError("timeout")));
}

TEST(DatasetExtractionWait, AutoExtractNotice) {
  std::ostringstream notice;
  // The notice opens with a line break, which sets it apart from what the creation printed before.
  printAutoExtractNotice(notice);
  EXPECT_EQ(notice.str(),
            "\nℹ 抽取数据集创建后 BI 已自动触发首次全量抽数（状态为 UPDATING/WAITING）：\n"
            "  - 无需立即手动 refresh；此时 refresh 会报 5001「当前数据集有任务正在执行中」\n"
            "  - 抽数是否成功需确认: 用 vexods dataset get <dsId> 查看 status（FINISHED 为成功）；建集命令加 --wait "
            "可直接等待首抽到终态\n");
}

}  // namespace
}  // namespace commands
