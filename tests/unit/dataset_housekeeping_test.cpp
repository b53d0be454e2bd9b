/*
 * Exercises the dataset housekeeping commands from their declaration down to their handlers. The
 * flag and argument tests look the commands up in a full program, the association and hint tests
 * call plain helper functions, and the rest run handlers or the save-as loader on fakes. Where a
 * handler must stop early, the count of clients made shows that it ended before it could send
 * anything.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "../support/fake_api_client.h"
#include "../support/flag_records.h"
#include "../support/parse_json.h"
#include "base/fmt.h"
#include "base/json.h"
#include "clifetch/apierror.h"
#include "commands/dataset/housekeeping.h"
#include "commands/root.h"

namespace commands {
namespace {

using base::json::Value;

using testsupport::ParseJSON;

TEST(DatasetHousekeeping, FlagRecords) {
  using testsupport::FlagWant;
  using T = cli::FlagType;
  // Each record gives name, shorthand, type, default and usage text; the bool flags have an empty
  // default too, not "false".
  const FlagWant name[] = {{"name", "", T::kString, "", "新名称"}};
  const FlagWant move[] = {{"dir-id", "d", T::kString, "", "目标目录 ID"}};
  const FlagWant batchMove[] = {{"ids", "", T::kStringList, "", "数据集 ID 列表（逗号分隔）"},
                                {"dir-id", "d", T::kString, "", "目标目录 ID"}};
  const FlagWant yes[] = {{"yes", "", T::kBool, "", "确认删除"}};
  const FlagWant batchDelete[] = {{"ids", "", T::kStringList, "", "数据集 ID 列表（逗号分隔）"},
                                  {"yes", "", T::kBool, "", "确认删除"},
                                  {"dry-run", "", T::kBool, "", "仅输出计划和请求体，不执行删除"}};
  const FlagWant saveAs[] = {{"name", "", T::kString, "", "新名称"},
                             {"dir-id", "d", T::kString, "", "目标目录 ID（缺省=源数据集所在目录）"}};
  struct Case {
    const char* command;
    std::span<const FlagWant> want;
  } cases[] = {{"rename", name},   {"move", move},   {"batch-move", batchMove},
               {"delete", yes},    {"batch-delete", batchDelete}, {"save-as", saveAs}};
  auto p = NewProgram();
  for (const Case& c : cases) {
    cli::Command* cmd = p->root->Find({"dataset", c.command});
    ASSERT_NE(cmd, nullptr) << c.command;
    testsupport::ExpectFlags(*cmd, c.want);
  }
}

TEST(DatasetHousekeeping, BatchCommandsRefuseArgumentsTheOthersTakeOneID) {
  auto p = NewProgram();
  // The batch commands take their IDs from --ids, so any positional word is refused instead of
  // being silently ignored.
  for (const char* batch : {"batch-move", "batch-delete"}) {
    cli::Command* cmd = p->root->Find({"dataset", batch});
    ASSERT_TRUE(cmd->args);
    EXPECT_TRUE(cmd->args(*cmd, {}));
    auto r = cmd->args(*cmd, {"false"});
    ASSERT_FALSE(r) << batch;
    EXPECT_EQ(r.error().Text(), base::Format("unknown command \"false\" for \"vexods dataset %s\"", batch));
  }
  for (const char* single : {"rename", "move", "delete", "save-as"}) {
    cli::Command* cmd = p->root->Find({"dataset", single});
    EXPECT_FALSE(cmd->args(*cmd, {"a", "b"})) << single;
    // The ID's characters are checked together with the argument count, so a bad ID stops the
    // command before its handler runs.
    auto r = cmd->args(*cmd, {"a#"});
    ASSERT_FALSE(r) << single;
    EXPECT_EQ(r.error().Text(), "dsId 包含非法字符");
  }
}

TEST(DatasetHousekeeping, AssociationEntries) {
  struct Case {
    const char* name;
    const char* payload;
    std::vector<std::string> want;
  } cases[] = {
      {"readable plus hidden", R"({"card":{"readable":[1,2],"unReadableCnt":1},"etl":{"readable":[]}})", {"card: 3"}},
      {"fraction dropped, kinds in order", R"({"page":{"unReadableCnt":2.9},"card":{"readable":[{}]}})",
       {"card: 1", "page: 2"}},
      {"odd members count as nothing",
       R"({"a":3,"b":{"readable":"x","unReadableCnt":"4"},"c":{"unReadableCnt":-2,"readable":[1]}})", {}},
      {"not an object", "[1]", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(datasetAssociationEntries(ParseJSON(c.payload)), c.want) << c.name;
}

TEST(DatasetHousekeeping, DependencyHint) {
  const std::string hint =
      "\n提示: 需先处理下游依赖（卡片/ETL/离线开发任务）后才能删除。查看血缘依赖:"
      "\n  vexocli ds get a   # 看输出中「血缘关系 → 下游资源」部分"
      "\n  vexocli ds get b   # 看输出中「血缘关系 → 下游资源」部分";
  clifetch::APIError api;
  api.StatusCode = 400;
  api.BusinessStatus = 6001;
  api.Message = "被引用";
  // The API error sits beneath another error, so the hint has to be found through the wrapping,
  // not just on the outermost error.
  base::Error deep = base::Errorf("删除失败: %w", clifetch::MakeAPIError(api));

  base::Error hinted = wrapDatasetDeleteDependencyErr(deep, {"a", "b"});
  EXPECT_EQ(hinted.Text(), deep.Text() + hint);
  EXPECT_EQ(hinted.FindAs<clifetch::APIError>(), nullptr);  // plain text, wraps nothing

  // Errors that carry no API error are recognised by their wording alone.
  for (const char* text : {"x 存在依赖 y", "数据集无法删除"})
    EXPECT_EQ(wrapDatasetDeleteDependencyErr(base::NewError(text), {"a", "b"}).Text(), text + hint) << text;

  // An error that does not match comes back as itself, so callers can still identify it.
  base::Error other = base::NewError("businessStatus=5001");
  EXPECT_TRUE(wrapDatasetDeleteDependencyErr(other, {"a"}).Is(other));
}

TEST(DatasetHousekeeping, GatesMakeNoClient) {
  {
    testsupport::HandlerEnv h;
    auto r = runDatasetDelete(h.env, "a", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "操作已取消");
    EXPECT_EQ(h.clientsMade, 0);
  }
  // A dry run succeeds with or without confirmation, so it is handled before the confirmation is
  // asked for.
  for (bool yes : {false, true}) {
    testsupport::HandlerEnv h;
    datasetBatchDeleteFlags flags{{"a", "b"}, true};
    EXPECT_TRUE(runDatasetBatchDelete(h.env, flags, yes));
    EXPECT_EQ(h.clientsMade, 0);
    EXPECT_NE(h.out.str().find("\"dryRun\": true"), std::string::npos);
  }
  // Confirmation is given here, so the refusals come from the IDs: an empty list, and an empty ID
  // that not even a dry run accepts.
  for (auto flags : {datasetBatchDeleteFlags{{}, false}, datasetBatchDeleteFlags{{"a", ""}, true}}) {
    testsupport::HandlerEnv h;
    EXPECT_FALSE(runDatasetBatchDelete(h.env, flags, true));
    EXPECT_EQ(h.clientsMade, 0);
  }
}

TEST(DatasetHousekeeping, SaveAsDetailGoesThroughTheGuard) {
  struct Case {
    const char* reply;
    const char* wantError;  // empty: the detail comes back
  } cases[] = {
      {"null", "数据集 ds1 详情为空，无法确认数据集类型，未提交另存为"},
      {R"({"response":{"displayType":"EXCEL","parentDirId":"d1"}})", ""},
      {R"({"displayType":"CSV","hasPermission":false})",
       "当前账号无权读取数据集 ds1 详情（hasPermission=false），无法确认数据集类型，未提交另存为"},
  };
  // An unwrapped detail and one inside "response" are both read. Save-as needs parentDirId from
  // it, as the source's directory is the default target.
  for (const Case& c : cases) {
    testsupport::FakeAPIClient client;
    client.Reply("GET", "/api/data-source/ds1", c.reply);
    auto detail = loadDatasetInfoForSaveAs(client, "ds1");
    // Tests the first character: an empty string means success.
    if (*c.wantError) {
      ASSERT_FALSE(detail) << c.reply;
      EXPECT_EQ(detail.error().Text(), c.wantError);
    } else {
      ASSERT_TRUE(detail) << c.reply;
      EXPECT_EQ((*detail)["parentDirId"].AsString(), "d1");
    }
  }
}

}  // namespace
}  // namespace commands
