// dataset import: the command record, the report of the import results and
// tasks, and the wait of a whole run on the fake clock.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/dataset/import.h"
#include "commands/root.h"
#include "../support/fake_api_client.h"
#include "../support/flag_records.h"
#include "../support/scoped_env.h"

namespace commands {
namespace {

namespace json = base::json;
using testsupport::FakeAPIClient;
using testsupport::FlagWant;

TEST(DatasetImport, CommandRecordAndFlags) {
  auto p = NewProgram();
  cli::Command* import = p->root->Find({"dataset", "import"});
  ASSERT_NE(import, nullptr);
  EXPECT_EQ(import->use, "import <file_path>");
  EXPECT_EQ(import->shortText, "从本地 CSV/Excel 文件创建数据集");
  const FlagWant importFlags[] = {
      {"name", "", cli::FlagType::kString, "", "数据集名称（可选）"},
      {"dir-id", "d", cli::FlagType::kString, "", "目标目录 ID（必填，先与用户确认；vexods dir tree 查看）"},
      {"preview", "", cli::FlagType::kBool, "", "仅预览文件结构，不创建数据集"},
      {"dry-run", "", cli::FlagType::kBool, "", "仅输出上传/预览/创建计划，不上传文件或创建数据集"},
      {"header-row", "", cli::FlagType::kInt, "1", "表头所在行（1-based，仅 Excel 支持大于 1）"},
      {"encoding", "", cli::FlagType::kString, "", "CSV 编码（如 UTF-8、GB18030，缺省自动探测）"},
      {"delimiter", "", cli::FlagType::kString, "",
       "CSV 分隔符（COMMA/TAB/SEMICOLON/PIPE/SPACE 或单个字符，缺省自动探测）"},
      {"sheet", "", cli::FlagType::kString, "", "Excel Sheet 名称（多 Sheet 文件必填）"},
      {"col-type", "", cli::FlagType::kStringArray, "",
       "逐列指定类型，覆盖服务端推断；格式 \"列名=类型\"，可重复。类型: "
       "INT/LONG/SHORT/FLOAT/DOUBLE/STRING/DATE/TIMESTAMP/BOOL"},
      {"timeout", "", cli::FlagType::kInt, "300", "等待所有导入任务完成的超时秒数（默认 300 秒）"},
  };
  testsupport::ExpectFlags(*import, importFlags);
  // Builds n equal paths, covering both sides of the single count that is accepted.
  for (std::size_t n : {0u, 2u}) {
    auto r = import->args(*import, cli::Args(n, "a.csv"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Text(), "dataset import 每次只能导入一个文件，实际收到 " + std::to_string(n) +
                                    " 个；批量导入请逐个调用");
  }
}

// The fields are success flag, dsId, taskId, name and message. The label joins name, dsId and
// taskId, skips the empty ones and never includes the message; with all three empty a fixed text
// takes its place.
TEST(DatasetImport, ResultLabels) {
  EXPECT_EQ(importResultLabel({true, "ds1", "t1", "销售", ""}), "销售,dsId=ds1,taskId=t1");
  EXPECT_EQ(importResultLabel({false, "", "t1", "", "x"}), "taskId=t1");
  EXPECT_EQ(importResultLabel({}), "未知导入项");
}

// A wait function that answers from a table and records what it was asked.
struct ScriptedWait {
  std::vector<taskutil::BatchResult> answer;
  std::vector<std::string> asked;
  // Starting at -1 makes a wait that was never called distinguishable from one called with 0.
  int timeout = -1, interval = -1;
  // The returned function holds a pointer to this object, so the object must outlive it and must
  // not be moved in between.
  importTaskWaitFunc Func() {
    return [this](clifetch::APIClient&, const std::vector<std::string>& ids, int t, int i, bool,
                  const taskutil::TaskProgressFunc& progress) {
      asked = ids;
      timeout = t;
      interval = i;
      // Reports each ended task once, at a fixed 4 seconds. An answer without Info, as for a
      // timeout, gives no progress, because there is no status to report.
      for (const auto& b : answer)
        if (b.Info) progress(b.TaskID, b.Info->Status, 4);
      return answer;
    };
  }
};

taskutil::BatchResult Ended(std::string task, std::string status, std::string message = "") {
  taskutil::TaskInfo info;
  // Copied here, before the final return moves task away.
  info.ID = task;
  info.Status = std::move(status);
  info.ErrorMsg = std::move(message);
  return {std::move(task), std::move(info), {}};
}

// Each result goes down a different path, and none may stop the others from being reported. The
// run as a whole still fails, with one error that collects all the failures.
TEST(DatasetImport, EveryResultAndTaskIsReported) {
  // The success link is built from the base URL, so the environment is fixed here and the other
  // variable is cleared to keep the machine's own settings out of the expected text.
  testsupport::ScopedEnv env;
  env.Set("VEXOCLI_BASE_URL", "https://bi.example.com");
  env.Unset("CLIFETCH_BASE_URL");
  FakeAPIClient api;
  api.Reply("GET", "/api/data-source/ds_ok", R"({"response":{"dirPath":[{"dirName":"根"},{"dirName":"销售"}]}})");
  // The results cover a failed creation, a success, a missing task ID, the ended, timed-out and
  // unknown states, and an invalid task ID. The last one failed at creation yet has a task ID: it
  // is still waited for, but a FINISHED task does not turn it into a success.
  const std::vector<datasetMutationResult> results = {
      {false, "", "", "bad", "名称重复"},
      {true, "ds_ok", "t_ok", "ok", ""},
      {true, "ds_nt", "", "notask", ""},
      {true, "ds_f", "t_f", "failed", ""},
      {true, "ds_c", "t_c", "canceled", ""},
      {true, "ds_w", "t_w", "waiting", ""},
      {true, "ds_u", "t_u", "odd", ""},
      {true, "ds_bad", "../x", "badtask", ""},
      {false, "ds_nf", "t_nf", "notok", "失败"},
  };
  ScriptedWait wait;
  wait.answer = {Ended("t_ok", "FINISHED"), Ended("t_f", "FAILED"),   Ended("t_c", "CANCELED"),
                 {"t_w", std::nullopt, base::NewError("等待超时（9秒）: polling timed out")},
                 Ended("t_u", "PAUSED"),  Ended("t_nf", "FINISHED")};
  std::ostringstream out, progress;
  auto r = waitForDatasetImportTasksWith(api, results, 9, false, true, wait.Func(), out, progress);
  // Only usable task IDs reach the wait function, in result order. The two results without a task
  // ID and the one with "../x" are left out, so 6 of the 9 remain.
  EXPECT_EQ(wait.asked, (std::vector<std::string>{"t_ok", "t_f", "t_c", "t_w", "t_u", "t_nf"}));
  EXPECT_EQ(wait.timeout, 9);
  EXPECT_EQ(wait.interval, 0);
  // The submission lines come first, in result order, followed by the final states and then the
  // directory path and the ID list. notok gets no final line, having already been reported as
  // failed. The list holds every non-empty dsId, including those of failed imports, so that the
  // user can find what was created.
  EXPECT_EQ(out.str(),
            "✗ 创建失败: bad (名称重复)\n"
            "→ 已提交导入任务: ok (dsId: ds_ok)\n"
            "✗ 无法确认导入终态: notask (dsId: ds_nt，响应中缺少 taskId)\n"
            "→ 已提交导入任务: failed (dsId: ds_f)\n"
            "→ 已提交导入任务: canceled (dsId: ds_c)\n"
            "→ 已提交导入任务: waiting (dsId: ds_w)\n"
            "→ 已提交导入任务: odd (dsId: ds_u)\n"
            "✗ 无法确认导入终态: badtask (dsId: ds_bad，任务 ID 无效: taskId 包含非法字符)\n"
            "✗ 创建失败: notok (失败)\n"
            "✓ 导入成功: ok (dsId: ds_ok)\n"
            "  链接: https://bi.example.com/data-source/ds_ok/details/overview\n"
            "✗ 导入失败: failed (dsId: ds_f) — 未知错误\n"
            "✗ 导入已取消: canceled (dsId: ds_c)\n"
            "✗ 导入超时: waiting (dsId: ds_w) — 等待超时（9秒）: polling timed out\n"
            "✗ 无法确认导入终态: odd (dsId: ds_u, status: PAUSED)\n"
            "  路径: 根>销售\n"
            "\ndsIds: ds_ok,ds_nt,ds_f,ds_c,ds_w,ds_u,ds_bad,ds_nf\n");
  // Six tasks are announced but five lines follow, since the timed-out one has no status. notok
  // does appear here, because progress follows the tasks and not the creation results.
  EXPECT_EQ(progress.str(),
            "等待 6 个导入任务完成...\n"
            "  [ok,dsId=ds_ok,taskId=t_ok] 状态: FINISHED (4s)\n"
            "  [failed,dsId=ds_f,taskId=t_f] 状态: FAILED (4s)\n"
            "  [canceled,dsId=ds_c,taskId=t_c] 状态: CANCELED (4s)\n"
            "  [odd,dsId=ds_u,taskId=t_u] 状态: PAUSED (4s)\n"
            "  [notok,dsId=ds_nf,taskId=t_nf] 状态: FINISHED (4s)\n");
  ASSERT_FALSE(r.has_value());
  // Failures known before the wait come first, then those found by it. An empty message on a
  // FAILED task is replaced by 未知错误, while CANCELED stands alone.
  EXPECT_EQ(r.error().Text(),
            "部分数据集未成功导入: bad: 创建失败 — 名称重复; notask,dsId=ds_nt: 响应中缺少 taskId; "
            "badtask,dsId=ds_bad,taskId=../x: 任务 ID 无效 — taskId 包含非法字符; "
            "notok,dsId=ds_nf,taskId=t_nf: 创建失败 — 失败; failed,dsId=ds_f,taskId=t_f: FAILED — 未知错误; "
            "canceled,dsId=ds_c,taskId=t_c: CANCELED; "
            "waiting,dsId=ds_w,taskId=t_w: 等待失败 — 等待超时（9秒）: polling timed out; "
            "odd,dsId=ds_u,taskId=t_u: 未知终态 PAUSED");
}

TEST(DatasetImport, RawPrintsNoResultLinesButStillFails) {
  FakeAPIClient api;
  ScriptedWait wait;
  wait.answer = {Ended("t1", "FAILED", "列类型错误")};
  std::ostringstream out, progress;
  // The scripted wait calls the progress function even in this mode, so a callable one has to be
  // passed; it just prints nothing. Standard output stays empty for the raw data, and the failure
  // reaches the caller only through the returned error.
  auto r = waitForDatasetImportTasksWith(api, {{true, "ds1", "t1", "a", ""}}, 300, true, false, wait.Func(), out,
                                         progress);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(progress.str(), "等待 1 个导入任务完成...\n");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "部分数据集未成功导入: a,dsId=ds1,taskId=t1: FAILED — 列类型错误");
  EXPECT_TRUE(api.calls.empty());
}

TEST(DatasetImport, VerboseResponseOnlyWithoutRaw) {
  auto decoded = json::Parse(R"({"response":{"a":"<b>"}})");
  ASSERT_TRUE(decoded.has_value());
  std::ostringstream verbose, raw, quiet;
  writeDatasetImportVerboseResponse(verbose, *decoded, false, true);
  writeDatasetImportVerboseResponse(raw, *decoded, true, true);
  writeDatasetImportVerboseResponse(quiet, *decoded, false, false);
  EXPECT_EQ(verbose.str(), "{\n  \"a\": \"\\u003cb\\u003e\"\n}\n");
  EXPECT_EQ(raw.str() + quiet.str(), "");
}

// Drives the whole command from a real temporary file through upload, preview and batch import to
// polling, with a scripted reply for each request.
TEST(DatasetImport, ATaskStillRunningAtTheTimeOutFailsTheRun) {
  testsupport::TempDir dir;
  const std::string path = dir.File("sales.csv");
  testsupport::WriteText(path, "a,b\n1,2\n");
  testsupport::HandlerEnv h;
  // The target directory d_1 appears in this tree, which is requested before the upload; that is
  // why the upload is call 1 further down.
  h.api->Reply("GET", "/api/directory/DATA_SET/authorized-tree",
               R"({"response":{"id":"root","name":"根","type":"DIRECTORY","contents":[{"id":"d_1","name":"销售","type":"DIRECTORY"}]}})");
  h.api->Reply("POST", "/api/import/upload-files/csv", R"({"tickets":[{"uuid":"u"}]})");
  h.api->Reply("POST", "/api/import/selected-sheets", R"({"dsInfos":[{"dsName":"sales"}]})");
  // Two columns keep the single-column check silent.
  h.api->Reply("POST", "/api/import/preview-batch-files", R"({"columns":[{"name":"a"},{"name":"b"}]})");
  // The entry wraps its IDs in a second "response", and both layers have to be removed to reach
  // dsId and taskId.
  h.api->Reply("POST", "/api/import/batch-import", R"({"response":[{"response":{"dsId":"ds_1","taskId":"t_1"}}]})");
  // The same answer serves every poll, so the task never ends and only the timeout can stop the
  // wait.
  h.api->Reply("GET", "/api/task/t_1", R"({"status":"RUNNING"})");
  datasetImportFlags flags;
  flags.dirId = "d_1";
  flags.timeout = 30;
  auto r = runDatasetImport(h.env, path, flags);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(),
            "部分数据集未成功导入: sales,dsId=ds_1,taskId=t_1: 等待失败 — 等待超时（30秒）: polling timed out");
  EXPECT_EQ(h.out.str(),
            "→ 已提交导入任务: sales (dsId: ds_1)\n"
            "✗ 导入超时: sales (dsId: ds_1) — 等待超时（30秒）: polling timed out\n"
            "\ndsIds: ds_1\n");
  EXPECT_EQ(h.api->calls[1].files, (clifetch::FormFiles{{"file0", path}}));
  // The clock is fake, so the 30 seconds pass without real waiting. The bound is a minimum because
  // the last polling pause may run past the limit.
  EXPECT_GE(h.clock.Slept(), std::chrono::seconds(30));
}

}  // namespace
}  // namespace commands
