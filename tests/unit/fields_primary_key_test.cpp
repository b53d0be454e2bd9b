/*
 * Checks setting and clearing a dataset's deduplication keys, from flag records down to the helper
 * functions. A change reads the dataset, submits the new keys, waits for the resulting task and,
 * on success, reads the dataset again to compare. Some tests run the whole program with the real
 * waiter on a fake clock; others call the change function with a waiter of their own to see
 * exactly what it is handed. Scripted replies stand in for the server, and the recorded request
 * paths prove what was or was not sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <sstream>

#include "base/clock.h"
#include "base/fmt.h"
#include "cli/platform.h"
#include "commands/fields/primary_key.h"
#include "commands/root.h"
#include "../support/fake_api_client.h"

namespace commands {
namespace {

using testsupport::FakeAPIClient;

constexpr const char* kDataset = "/api/data-source/ds_1";
constexpr const char* kChange = "/api/data-source/ds_1/change-table-primary-key";
constexpr const char* kTask = "/api/task/t_1";

// The keys are spliced in as raw JSON text, so callers pass "[]" or ["id"] with its quotes, not a
// bare name. The dataset has the columns id and day, which is why the tests set id.
std::string detail(std::string_view keys) {
  return base::Format(R"({"response":{"config":{"primaryKeyColumns":%s},"columns":[{"name":"id"},{"name":"day"}]}})",
                      keys);
}

// The program run in-process against a scripted client and a fake clock,
// so the real task waiter runs without sleeping.
struct PrimaryKeyRun {
  std::unique_ptr<Program> p = NewProgram();
  std::shared_ptr<FakeAPIClient> api = std::make_shared<FakeAPIClient>();
  base::FakeClock clock;
  std::ostringstream out, err;

  PrimaryKeyRun() {
    p->root->SetOut(&out);
    p->root->SetErr(&err);
    // The program keeps a pointer to this object's clock, and the two lines above hand it the
    // streams the same way, so a run must stay where it was built and not be copied or moved.
    p->clock = &clock;
    // The lambda holds its own shared pointer, so the program and the test see the same client and
    // the test can inspect its calls afterwards.
    p->client = [a = api] { return base::Result<std::shared_ptr<clifetch::APIClient>>(a); };
  }
  cli::ExecuteResult Run(cli::Args args) { return ExecuteC(*p, args, cli::Platform{}); }
  // Success gives an empty string, which lets tests compare against "" and print the message when
  // a run fails.
  std::string Error(const cli::ExecuteResult& r) { return r.result ? "" : r.result.error().Text(); }
};

// The two leaves are driven from one table: set requires columns, and clear has no such flag.
TEST(PrimaryKeyCommands, RecordsFlagsAndValidators) {
  auto p = NewProgram();
  cli::Command* group = p->root->Find({"dataset", "primary-key"});
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->shortText, "管理数据集去重主键");
  EXPECT_FALSE(group->Runnable());
  struct Want {
    const char* name;
    cli::FlagType type;
    const char* defaultText;
    const char* usage;
    bool required;
  };
  struct Leaf {
    const char* name;
    const char* use;
    const char* shortText;
    std::vector<Want> flags;
  };
  const Leaf leaves[] = {
      {"set", "set <ds_id>", "设置或替换数据集去重主键",
       {{"columns", cli::FlagType::kStringList, "", "主键物理字段列表（逗号分隔）", true},
        {"timeout", cli::FlagType::kInt, "300", "等待主键变更任务完成的超时秒数", false},
        {"dry-run", cli::FlagType::kBool, "", "读取并校验当前数据集后输出请求计划，不提交变更", false}}},
      {"clear", "clear <ds_id>", "清空数据集去重主键",
       {{"timeout", cli::FlagType::kInt, "300", "等待主键清空任务完成的超时秒数", false},
        {"dry-run", cli::FlagType::kBool, "", "读取当前数据集后输出请求计划，不提交变更", false}}},
  };
  for (const Leaf& leaf : leaves) {
    cli::Command* cmd = group->FindChild(leaf.name);
    ASSERT_NE(cmd, nullptr) << leaf.name;
    EXPECT_EQ(cmd->use, leaf.use);
    EXPECT_EQ(cmd->shortText, leaf.shortText);
    EXPECT_TRUE(cmd->example.empty());
    ASSERT_TRUE(cmd->args) << leaf.name;
    EXPECT_EQ(cmd->args(*cmd, {"a/b"}).error().Text(), "dsId 包含非法字符");
    // Comparing the count first means an extra flag fails the test as well, which the lookups by
    // name below would miss.
    ASSERT_EQ(cmd->Flags().All().size(), leaf.flags.size()) << leaf.name;
    for (const Want& w : leaf.flags) {
      cli::Flag* f = cmd->Flags().Lookup(w.name);
      ASSERT_NE(f, nullptr) << leaf.name << " " << w.name;
      EXPECT_EQ(f->Type(), w.type) << w.name;
      EXPECT_EQ(f->DefaultText(), w.defaultText) << w.name;
      EXPECT_EQ(f->Usage(), w.usage) << w.name;
      EXPECT_EQ(f->Required(), w.required) << w.name;
    }
  }
}

// A timeout of zero or less falls back to 300 seconds, as the message shows, while 7 is used as
// given.
TEST(PrimaryKeyCommands, TimeOutOfTheTaskWait) {
  struct Case {
    const char* timeout;
    const char* want;
  };
  const Case cases[] = {
      {"7", "等待主键变更任务失败: 等待超时（7秒），任务仍在执行中"},
      {"0", "等待主键变更任务失败: 等待超时（300秒），任务仍在执行中"},
      {"-5", "等待主键变更任务失败: 等待超时（300秒），任务仍在执行中"},
  };
  for (const Case& c : cases) {
    // A fresh run per case keeps replies, clock and recorded paths from leaking into the next one.
    PrimaryKeyRun t;
    t.api->Reply("GET", kDataset, detail(R"(["id"])"));
    t.api->Reply("POST", kChange, R"({"taskId":"t_1"})");
    // The task never reaches an end state, so only the timeout can end the wait.
    t.api->Reply("GET", kTask, R"({"status":"RUNNING"})");
    auto r = t.Run({"dataset", "primary-key", "clear", "ds_1", "--timeout", c.timeout});
    EXPECT_EQ(t.Error(r), c.want) << c.timeout;
    EXPECT_EQ(t.out.str(), "");
    // Nothing after the failed wait: no read-back, no second submission.
    const std::vector<std::string> paths = t.api->Paths();
    EXPECT_EQ(paths.back(), std::string("GET ") + kTask);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), std::string("POST ") + kChange), 1);
  }
}

// The same run is made with and without --raw, both with -v. Raw output must be a single JSON
// line, so the waiter's retry message and the notices on the error stream have to vanish even
// though verbose was asked for.
TEST(PrimaryKeyCommands, RawLeavesOutTheWaitersVerboseLinesAndTheNotices) {
  for (bool raw : {false, true}) {
    PrimaryKeyRun t;
    // The first reply is the state before the change, the second the read-back. The latter holds
    // id, the key requested, so the comparison reports a match.
    t.api->Reply("GET", kDataset, detail("[]")).Reply("GET", kDataset, detail(R"(["id"])"));
    // Here the task id sits inside "response", while other tests put it at the top level; both
    // shapes are accepted.
    t.api->Reply("POST", kChange, R"({"response":{"taskId":"t_1"}})");
    // One failed poll is not fatal: the waiter sleeps once and asks again, hence the single sleep
    // expected below.
    t.api->Fail("GET", kTask, base::NewError("CLI fetch 失败 (GET /api/task/t_1): 网关超时"))
        .Reply("GET", kTask, R"({"status":"FINISHED"})");
    cli::Args args = {"dataset", "primary-key", "set", "ds_1", "--columns", "id", "-v"};
    if (raw) args.push_back("--raw");
    auto r = t.Run(args);
    ASSERT_EQ(t.Error(r), "") << raw;
    EXPECT_EQ(t.clock.Sleeps(), 1);
    if (raw) {
      EXPECT_EQ(t.out.str(),
                R"({"response":{"dsId":"ds_1","operation":"set","submitted":true,"taskId":"t_1","status":"FINISHED",)"
                R"("before":[],"after":["id"]},"result":"ok"})"
                "\n");
      EXPECT_EQ(t.err.str(), "");
    } else {
      EXPECT_EQ(t.out.str(),
                "  轮询任务状态出错: 查询任务失败: CLI fetch 失败: 网关超时\n"
                "✓ 数据集 ds_1 主键已设置\n  原主键:  []\n  新主键:  [id]\n  回读验证: 一致\n");
      EXPECT_NE(t.err.str().find("主键变更任务已提交，等待完成...\n\n⚠ 主键去重增量注意事项（主键: id）:\n"),
                std::string::npos);
    }
  }
}

// The change with a waiter of the test's own: what it is asked and what it
// answers.
TEST(RunDatasetPrimaryKeyChangeWith, PassesTheWaitSettingsAndJudgesTheEndState) {
  // The left fields are inputs, and the "want" fields are what the waiter should receive and how
  // the change should end.
  struct Case {
    const char* status;
    std::int64_t timeout;
    bool raw;
    bool verbose;
    int wantTimeout;
    bool wantVerbose;
    const char* wantError;  // empty: success
  };
  // Raw turns verbose off for the waiter. A timeout of 1LL << 40 (1,099,511,627,776) does not fit
  // an int and is capped at INT32_MAX instead of wrapping. Zero is handed on as zero, so the
  // 300-second fallback is not applied by this function. An end state other than FINISHED, even an
  // empty one, is an error naming the task.
  const Case cases[] = {
      {"FINISHED", 600, false, true, 600, true, ""},
      {"FINISHED", 600, true, true, 600, false, ""},
      {"FINISHED", 1LL << 40, false, false, INT32_MAX, false, ""},
      {"RUNNING", 0, false, false, 0, false, "主键变更任务 t_1 返回未知终态: RUNNING"},
      {"", 0, false, false, 0, false, "主键变更任务 t_1 返回未知终态: "},
  };
  for (const Case& c : cases) {
    FakeAPIClient api;
    api.Reply("GET", kDataset, detail("[]")).Reply("GET", kDataset, detail(R"(["id"])"));
    api.Reply("POST", kChange, R"({"taskId":"t_1"})");
    // These start at values no case expects, so a waiter that is never called fails the checks
    // instead of passing by accident.
    int gotTimeout = -1, gotInterval = -1;
    bool gotVerbose = !c.wantVerbose, gotProgress = true;
    // Answers at once with the status of the case and echoes the id it was given, which is how t_1
    // gets into the error text.
    primaryKeyTaskWaiter wait = [&](clifetch::APIClient&, std::string_view id, int timeout, int interval,
                                    bool verbose, const taskutil::TaskProgressFunc& progress) {
      gotTimeout = timeout;
      gotInterval = interval;
      gotVerbose = verbose;
      gotProgress = static_cast<bool>(progress);
      taskutil::TaskInfo info;
      info.ID = std::string(id);
      info.Status = c.status;
      return base::Result<taskutil::TaskInfo>(info);
    };
    std::ostringstream out, err;
    auto r = runDatasetPrimaryKeyChangeWith(api, "ds_1", "set", {"id"}, c.timeout, false, c.raw, c.verbose, wait,
                                            out, err);
    EXPECT_EQ(r ? "" : r.error().Text(), c.wantError) << c.status;
    EXPECT_EQ(gotTimeout, c.wantTimeout);
    EXPECT_EQ(gotInterval, 0);
    EXPECT_EQ(gotVerbose, c.wantVerbose);
    EXPECT_FALSE(gotProgress);
  }
}

// The null waiter is deliberate: the refusal has to come before any wait. The dataset is still
// read first, so the one recorded request is the GET and no POST follows.
TEST(RunDatasetPrimaryKeyChangeWith, UnknownOperationIsRefusedBeforeAnyWrite) {
  FakeAPIClient api;
  api.Reply("GET", kDataset, detail(R"(["id"])"));
  std::ostringstream out, err;
  auto r = runDatasetPrimaryKeyChangeWith(api, "ds_1", "drop", {}, 0, false, false, false, nullptr, out, err);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "未知主键操作: drop");
  EXPECT_EQ(api.Paths(), std::vector<std::string>{std::string("GET ") + kDataset});
}

TEST(PrimaryKeyValues, NormalisedColumnsAndStringValues) {
  // Names are trimmed, including the full-width space U+3000, blanks are dropped and repeats keep
  // their first place. Case matters, so "id" and "Id" are two columns.
  auto n = normalizePrimaryKeyColumns({" id ", "id", "", "\u3000", "tenant_id", "Id"});
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, (std::vector<std::string>{"id", "tenant_id", "Id"}));
  // A list with nothing left after trimming is an error, not an empty key set.
  EXPECT_FALSE(normalizePrimaryKeyColumns({" ", ""}));

  auto v = base::json::Parse(R"([" a ", 3, null, "", "  ", "b", ["c"], "a"])");
  ASSERT_TRUE(v);
  // Unlike the column list above, repeats are kept: " a " and "a" both survive as a. Non-strings
  // and blanks are skipped.
  EXPECT_EQ(stringValues(*v), (std::vector<std::string>{"a", "b", "a"}));
  // A lone string is not treated as a list of one.
  EXPECT_TRUE(stringValues(base::json::Value("id")).empty());
}

}  // namespace
}  // namespace commands
