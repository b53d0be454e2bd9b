// dataset create-db and create-query run in-process: preview records
// matched to tables, the outcome under --raw, and the command records.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/dataset/create.h"
#include "commands/root.h"
#include "../support/fake_api_client.h"

namespace commands {
namespace {

using testsupport::HandlerEnv;
namespace json = base::json;

constexpr const char* kTree = "/api/directory/DATA_SET/authorized-tree";
// The account ID is part of this path and the next, so they match only while flags() uses ac1.
constexpr const char* kTableList = "/api/account/ac1/get-table-list-async";
constexpr const char* kPreview = "/api/account/ac1/batch-preview-table-data-async";
constexpr const char* kCreate = "/api/data-source/batch-create-from-account";

// Scripts what a run reads before creating anything; the creation reply is left to each test.
// Tasks are scripted for three tables even when a test asks for one.
void scriptAccount(HandlerEnv& h, const std::string& previewRecords) {
  h.api->Reply("GET", kTree, R"({"id":"root","name":"根","type":"DIRECTORY","contents":[{"id":"d1","name":"x","type":"DIRECTORY"}]})");
  h.api->Reply("GET", kTableList,
               R"({"tables":[{"name":"a","sql":"SELECT a"},{"name":"b","sql":"SELECT b"},{"name":"c","sql":"SELECT c"}]})");
  h.api->Reply("POST", kPreview, previewRecords);
  for (const char* t : {"ta", "tb", "tc"}) {
    // The column is named after its task, so a creation item shows which preview record its table
    // was given.
    const std::string cols = std::string(R"([{"name":"col_)") + t + R"("}])";
    h.api->Reply("GET", std::string("/api/task/") + t,
                 R"({"status":"FINISHED","result":{"response":{"columns":)" + cols + "}}}");
  }
}

datasetCreateDBFlags flags(std::vector<std::string> tables) {
  datasetCreateDBFlags f;
  f.acId = "ac1";
  f.tables = std::move(tables);
  // Must be a directory in the tree that scriptAccount replies with.
  f.dirId = "d1";
  return f;
}

// The "columns" of each creation item, by table.
std::map<std::string, std::string> itemColumns(const HandlerEnv& h) {
  std::map<std::string, std::string> out;
  for (const auto& c : h.api->calls) {
    // The run also lists tables and requests previews, and those calls carry no creation items.
    if (c.path != kCreate) continue;
    // A named copy, because the loop's references would dangle if they pointed into the temporary
    // parse result.
    const json::Value items = *json::Parse(c.body);
    for (const json::Value& item : items.AsArray())
      out[item["tableQuery"]["table"].AsString()] = json::WriteCompact(item["columns"]);
  }
  return out;
}

TEST(DatasetCreateDB, PreviewRecordsMatchTablesByKeyThenPosition) {
  struct Case {
    const char* name;
    const char* records;
    std::map<std::string, std::string> columns;
  };
  // The task ID may sit in the record itself or under its "response". In the last case "A" differs
  // from "a" only in case, yet it is not used by position either, so table a gets no columns. The
  // record without a key beside it still goes to b, the second table.
  const Case cases[] = {
      {"keys in another order than the tables",
       R"({"response":[{"previewKey":"c","taskId":"tc"},{"previewKey":"a","response":{"taskId":"ta"}},{"previewKey":"b","taskId":"tb"}]})",
       {{"a", R"([{"name":"col_ta"}])"}, {"b", R"([{"name":"col_tb"}])"}, {"c", R"([{"name":"col_tc"}])"}}},
      {"records without a key go by position",
       R"({"response":[{"taskId":"ta"},{"taskId":"tb"},{"taskId":"tc"}]})",
       {{"a", R"([{"name":"col_ta"}])"}, {"b", R"([{"name":"col_tb"}])"}, {"c", R"([{"name":"col_tc"}])"}}},
      {"a key naming no requested table matches none",
       R"({"response":[{"previewKey":"A","taskId":"ta"},{"taskId":"tb"},{"previewKey":"c","taskId":"tc"}]})",
       {{"b", R"([{"name":"col_tb"}])"}, {"c", R"([{"name":"col_tc"}])"}}},
  };
  for (const Case& c : cases) {
    HandlerEnv h;
    scriptAccount(h, c.records);
    h.api->Reply("POST", kCreate, R"({"response":[]})");
    auto r = runDatasetCreateDB(h.env, flags({"a", "b", "c"}));
    EXPECT_EQ(itemColumns(h), c.columns) << c.name;
    // The run succeeds only when all three tables got their columns. With two matched it reports
    // an error, although the items for b and c were still sent, as the line above checks.
    EXPECT_EQ(static_cast<bool>(r), c.columns.size() == 3) << c.name;
  }
}

TEST(DatasetCreateDB, RawOutcomes) {
  struct Case {
    const char* name;
    const char* response;
    bool wait;
    const char* error;  // empty: success
  };
  // Without wait, a response that cannot be understood is no error, since nothing more is needed
  // from it. With wait the new datasets must be found in it, so the same kind of response fails
  // the run. A failed dataset is reported under its table name, giving "a: x".
  const Case cases[] = {
      {"all created", R"({"response":[{"dsId":"d_a"}]})", false, ""},
      {"a failed dataset fails the run", R"({"response":[{"result":"fail","error":"x"}]})", false,
       "部分数据集未成功创建: a: x"},
      {"an unreadable response is only printed", "not json", false, ""},
      {"with wait an unrecognised response cannot be awaited", R"({"response":"x"})", true,
       "--wait 无法识别创建响应格式，无法等待首次抽数"},
  };
  for (const Case& c : cases) {
    HandlerEnv h;
    h.env.flags.raw = true;
    scriptAccount(h, R"({"response":[{"taskId":"ta"}]})");
    h.api->Reply("POST", kCreate, c.response);
    datasetCreateDBFlags f = flags({"a"});
    f.wait = c.wait;
    auto r = runDatasetCreateDB(h.env, f);
    EXPECT_EQ(r ? std::string() : r.error().Text(), c.error) << c.name;
    // The response is printed unchanged with one line feed, in the failing cases too, so a script
    // reading raw output still sees what the server said.
    EXPECT_EQ(h.out.str(), std::string(c.response) + "\n") << c.name;
  }
}

TEST(DatasetCreateCommands, Records) {
  auto p = NewProgram();
  struct Want {
    std::vector<std::string> path;
    const char* use;
    std::size_t flags;
  };
  // The last number is the command's total of flags, so adding or removing one means changing it
  // here.
  const Want want[] = {
      {{"dataset", "create-db"}, "create-db --ac-id <ac_id> --tables <table1,table2,...>", 16},
      {{"dataset", "create-query"}, "create-query --ac-id <ac_id> --sql <sql> --name <name>", 10},
  };
  for (const Want& w : want) {
    cli::Command* cmd = p->root->Find(w.path);
    ASSERT_NE(cmd, nullptr) << w.use;
    EXPECT_EQ(cmd->use, w.use);
    EXPECT_EQ(cmd->Flags().All().size(), w.flags) << w.use;
    EXPECT_EQ(cmd->Flags().Lookup("dir-id")->Shorthand(), "d") << w.use;
    EXPECT_EQ(cmd->Flags().Lookup("timeout")->DefaultText(), "600") << w.use;
    EXPECT_TRUE(cmd->Flags().Lookup("realtime")->Bool()) << w.use;
    // Checks only that an argument check is set, not what it accepts.
    EXPECT_TRUE(cmd->args) << w.use;
  }
}

}  // namespace
}  // namespace commands
