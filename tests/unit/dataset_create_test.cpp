// The creation items of datasets made from an account, and the reading of
// the server's answers to creations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "commands/dataset/create_body.h"
#include "commands/dataset/create_result.h"

namespace commands {
namespace {

namespace json = base::json;

// A function that returns a value cannot use ASSERT_, so malformed text is recorded as a failure
// and a default Value is handed back. The calling test goes on from there and may report further
// failures that stem from this one.
json::Value parse(std::string_view text) {
  auto v = json::Parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// ---------------------------------------------------------------------------
// Creation items

TEST(DatasetCreateBody, SourceTypeIsExact) {
  // Both results are dereferenced without a check, which holds as long as the two mode names stay
  // valid.
  EXPECT_EQ(*datasetSourceType("extract"), "VEXO_INDEX");
  EXPECT_EQ(*datasetSourceType("direct"), "DIRECT_CONNECT_DATABASE");
  // The mode is compared as whole text: a capital letter, a blank before or after it and the empty
  // text are each refused, with no trimming or case folding. The message ends with the mode as
  // given, so for the empty mode it stops right after the colon and its blank.
  for (const char* mode : {"Extract", " direct", "", "direct "}) {
    auto r = datasetSourceType(mode);
    ASSERT_FALSE(r) << mode;
    EXPECT_EQ(r.error().Text(), std::string("--mode 仅支持 extract 或 direct，当前值: ") + mode);
  }
}

TEST(DatasetCreateBody, TableSQLNeedsTheExactNameAndText) {
  // The table named "empty" is in the map but has no SQL text. It is refused below with the same
  // message as a table that is absent, so an empty query does not come back as a success.
  const tableSQLMap sqls = {{"Orders", "SELECT * FROM `Orders`"}, {"empty", ""}};
  EXPECT_EQ(*tableSQLForCreateDB("Orders", sqls), "SELECT * FROM `Orders`");
  // A name in another case, a name without SQL and a name with a schema prefix that the key lacks:
  // no near match is tried for them.
  for (const char* table : {"orders", "empty", "public.Orders"}) {
    auto r = tableSQLForCreateDB(table, sqls);
    ASSERT_FALSE(r) << table;
    EXPECT_EQ(r.error().Text(), std::string("表 ") + table +
                                    " 不在账号表列表中，无法获取服务端生成的表 SQL；请用 vexods account tables <acId> "
                                    "核对表名（含大小写/schema 前缀），或改用 create-query 显式指定 SQL");
  }
}

TEST(DatasetCreateBody, TableItemsByMode) {
  const tableSQLMap sqls = {{"orders", "SELECT <a> & b FROM orders"}};
  datasetCreateDBOptions o;
  o.ParentDirID = "d1";
  o.Columns = parse(R"([{"name":"id","fdType":"INT"}])").AsArray();
  // The incremental settings stay on for each case, direct ones included. The wanted direct item
  // has no vexoIndexIncrementalUpdateSetting, so it is the mode that decides whether they are
  // sent.
  o.Incremental = true;
  o.IncrementalSQL = "WHERE t > {{{today}}}";
  o.PrimaryKeys = {"id", "k2"};

  struct Case {
    const char* name;
    const char* mode;
    bool realTime;
    std::int64_t cacheInterval;
    std::vector<std::string> keys;
    std::string dir;
    std::string want;  // empty: not compared whole
  };
  // The head that both whole-item comparisons share. Members are written in alphabetical order at
  // each level: the column went in as name, fdType and comes out as fdType, name. The cron value
  // is itself JSON kept in a string, hence its escaped quotes. Each case continues from
  // parentDirId.
  const char* common =
      R"("acId":"ac1","columnAlias":{},"columns":[{"fdType":"INT","name":"id"}],)"
      R"("cron":{"cronType":"DAILY","enableSchedule":false,"value":"{\"hours\":\"00\",\"minute\":\"00\"}"},)"
      R"("dynamicParameters":[],"markAsSensitive":false,"name":"订单",)";
  // The first case turns real time on with an interval of 600, yet its wanted item has no
  // realTimeUpdateSetting; the direct case gives a key, yet has neither primaryKeyColumns nor
  // priority. Settings that belong to the other mode are dropped without an error. Cases with an
  // empty want are checked by the member checks in the loop alone.
  const Case cases[] = {
      {"extract with keys and incremental", "extract", true, 600, {"id", "k2"}, "d1",
       R"({)" + std::string(common) +
           R"("parentDirId":"d1","primaryKeyColumns":["id","k2"],"priority":"MEDIUM","sourceType":"VEXO_INDEX",)"
           R"("syncFieldComments":false,"tableQuery":{"query":"SELECT \u003ca\u003e \u0026 b FROM orders",)"
           R"("queryType":"query","table":"orders"},"vexoIndexIncrementalUpdateSetting":{"enabled":true,)"
           R"("preClean":{"enabled":false,"rule":""},"query":"WHERE t \u003e {{{today}}}"}})"},
      {"extract without keys sends an empty array", "extract", true, 600, {}, "d1", ""},
      {"direct drops keys and incremental", "direct", true, 600, {"id"}, "d1",
       R"({)" + std::string(common) +
           R"("parentDirId":"d1","realTimeUpdateSetting":{"cacheType":"GLOBAL","enabled":true,"interval":600},)"
           R"("sourceType":"DIRECT_CONNECT_DATABASE","syncFieldComments":false,)"
           R"("tableQuery":{"query":"SELECT \u003ca\u003e \u0026 b FROM orders","queryType":"query","table":"orders"}})"},
      {"direct without real time and cache", "direct", false, 0, {}, "", ""},
  };
  for (const Case& c : cases) {
    // A fresh copy per case keeps the keys, directory and cache settings of one case out of the
    // next.
    datasetCreateDBOptions opt = o;
    opt.RealTime = c.realTime;
    opt.CacheInterval = c.cacheInterval;
    opt.PrimaryKeys = c.keys;
    opt.ParentDirID = c.dir;
    auto item = buildDatasetCreateDBItem("ac1", "orders", "订单", c.mode, sqls, opt);
    ASSERT_TRUE(item) << c.name;
    if (!c.want.empty()) {
      EXPECT_EQ(json::WriteCompact(*item), c.want) << c.name;
    }
    // Without a directory the member must be left out altogether, not sent as an empty text.
    EXPECT_EQ(item->Find("parentDirId") != nullptr, !c.dir.empty()) << c.name;
    // The conversion to std::string makes this a comparison of the characters; two const char*
    // would be compared by address.
    if (std::string(c.mode) == "extract") {
      EXPECT_EQ((*item)["primaryKeyColumns"].AsArray().size(), c.keys.size()) << c.name;
      // Having no keys must still give an array in the item, so its type is checked as well as its
      // size.
      EXPECT_TRUE((*item)["primaryKeyColumns"].IsArray()) << c.name;
    } else {
      // Real time that is off and an interval of 0 are still written out: the last case wants
      // enabled false and interval 0, not a missing object.
      EXPECT_EQ(json::WriteCompact((*item)["realTimeUpdateSetting"]),
                std::string(R"({"cacheType":"GLOBAL","enabled":)") + (c.realTime ? "true" : "false") +
                    R"(,"interval":)" + std::to_string(c.cacheInterval) + "}")
          << c.name;
    }
  }

  // The map key is "orders", so the capital letter alone makes this fail. Part of the message is
  // enough here, as the whole text is compared in the test of the table lookup.
  auto missing = buildDatasetCreateDBItem("ac1", "Orders", "x", "extract", sqls, o);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().Text().find("表 Orders 不在账号表列表中"), std::string::npos);
  // The table name is valid this time, which leaves the mode as the one possible cause.
  auto badMode = buildDatasetCreateDBItem("ac1", "orders", "x", "Direct", sqls, o);
  ASSERT_FALSE(badMode);
  EXPECT_EQ(badMode.error().Text(), "--mode 仅支持 extract 或 direct，当前值: Direct");
}

TEST(DatasetCreateBody, QueryItem) {
  const json::Array columns = parse(R"([{"name":"n"}])").AsArray();
  // The arguments are account, name, SQL, mode, real time, directory, columns and cache interval.
  // Real time and 600 are given here although extract does not send them.
  auto extract = buildDatasetCreateQueryItem("ac1", "q", "SELECT 1", "extract", true, "d1", columns, 600);
  ASSERT_TRUE(extract);
  // Unlike an item made from a table, tableQuery has no table member. The incremental setting is
  // still sent, switched off and with an empty query, and primaryKeyColumns is an empty array.
  EXPECT_EQ(json::WriteCompact(*extract),
            R"({"acId":"ac1","columnAlias":{},"columns":[{"name":"n"}],)"
            R"("cron":{"cronType":"DAILY","enableSchedule":false,"value":"{\"hours\":\"00\",\"minute\":\"00\"}"},)"
            R"("dynamicParameters":[],"markAsSensitive":false,"name":"q","parentDirId":"d1","primaryKeyColumns":[],)"
            R"("priority":"MEDIUM","sourceType":"VEXO_INDEX","syncFieldComments":false,)"
            R"("tableQuery":{"query":"SELECT 1","queryType":"query"},)"
            R"("vexoIndexIncrementalUpdateSetting":{"enabled":false,"preClean":{"enabled":false,"rule":""},"query":""}})");

  auto direct = buildDatasetCreateQueryItem("ac1", "q", "SELECT 1", "direct", false, "", {}, 30);
  ASSERT_TRUE(direct);
  EXPECT_EQ(json::WriteCompact((*direct)["realTimeUpdateSetting"]),
            R"({"cacheType":"GLOBAL","enabled":false,"interval":30})");
  // No columns must give an empty array, not null or a missing member.
  EXPECT_EQ(json::WriteCompact((*direct)["columns"]), "[]");
  // The directory is absent because it was given as an empty text, the other three because the
  // mode is direct.
  for (const char* absent : {"parentDirId", "priority", "primaryKeyColumns", "vexoIndexIncrementalUpdateSetting"})
    EXPECT_EQ(direct->Find(absent), nullptr) << absent;
}

// ---------------------------------------------------------------------------
// Creation responses

TEST(DatasetCreateResult, RecordArraysAndTheirShapes) {
  // Whether the shape was recognised is kept apart from the number of records. An empty response
  // array is recognised with 0 records, while an unknown shape also has 0 but is not recognised,
  // so a caller must look at the flag before it reads anything into the count.
  struct Case {
    const char* name;
    const char* response;
    bool recognised;
    std::size_t count;
  };
  const Case cases[] = {
      {"an empty response array", R"({"response":[]})", true, 0},
      {"dsInfos inside a response object", R"({"response":{"dsInfos":[{"dsId":"a"}]}})", true, 1},
      {"dsInfos at the top", R"({"dsInfos":[{"dsId":"a"},{"dsId":"b"}]})", true, 2},
      {"a string response without dsInfos", R"({"response":"x","other":1})", false, 0},
      {"dsInfos that is not an array", R"({"dsInfos":{}})", false, 0},
      {"the literal null", "null", false, 0},
  };
  for (const Case& c : cases) {
    auto r = parseDatasetMutationResults(*json::unwrapJSON(c.response), {});
    EXPECT_EQ(r.recognised, c.recognised) << c.name;
    EXPECT_EQ(r.results.size(), c.count) << c.name;
  }
}

TEST(DatasetCreateResult, RecordMembers) {
  // Eight elements give seven results, since the text element produces none. The others cover
  // where the ID, the name and the error text may stand: in the record itself or in its inner
  // response.
  const char* response = R"({"response":[
      {"response":{"dsId":"ds1","taskId":"t1"}},
      "skipped",
      {"result":"FAIL","error":{"message":"","msg":"boom"}},
      {"error":"bad table","dsId":"ds3"},
      {"name":"own","response":{"name":"inner","dsId":"ds4"}},
      {"response":{"name":"inner"}},
      {"result":"fail","dsId":"ds6"},
      {"error":{"message":"m","msg":"x"}}
  ]})";
  // Names are matched by position in the response array, not by position among the results. The
  // third element is therefore n2 although it gives the second result. The list is shorter than
  // the response on purpose: elements 5 to 7 have no name to fall back on, and must not read past
  // its end.
  const std::vector<std::string> names = {"n0", "n1", "n2", "n3", "n4"};
  auto r = parseDatasetMutationResults(*json::unwrapJSON(response), names);
  ASSERT_TRUE(r.recognised);
  struct Want {
    bool success;
    const char* dsId;
    const char* taskId;
    const char* name;
    const char* error;
  };
  // A record needs an ID and no sign of failure to succeed. ds3 has an ID but also an error, ds6
  // has an ID but is marked fail, in lower case this time, and the record named inner has no ID at
  // all. The record's own name wins over the inner one and over n4, and a non-empty message wins
  // over msg.
  const Want want[] = {
      {true, "ds1", "t1", "n0", ""},
      {false, "", "", "n2", "boom"},  // the string element keeps its position
      {false, "ds3", "", "n3", "bad table"},
      {true, "ds4", "", "own", ""},
      {false, "", "", "inner", "响应中缺少 dsId"},
      {false, "ds6", "", "", ""},  // marked fail with an ID: no error text
      {false, "", "", "", "m"},
  };
  // This stops the test on a wrong count, because the loop indexes both lists with the same i.
  ASSERT_EQ(r.results.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const datasetMutationResult& got = r.results[i];
    EXPECT_EQ(got.Success, want[i].success) << i;
    EXPECT_EQ(got.DSID, want[i].dsId) << i;
    EXPECT_EQ(got.TaskID, want[i].taskId) << i;
    EXPECT_EQ(got.Name, want[i].name) << i;
    EXPECT_EQ(got.Error, want[i].error) << i;
  }
}

TEST(DatasetCreateResult, SingleCreation) {
  struct Case {
    const char* response;
    const char* dsId;   // empty: an error
    const char* error;
  };
  // A failure mark of any case tried here wins over an ID: the fourth reply holds ds1 and is still
  // an error, with no colon since there is no text to add. Where the ID is missing, the outer
  // error supplies the detail, so "inner" does not show up in the message.
  const Case cases[] = {
      {R"({"response":{"dsId":"ds1"}})", "ds1", ""},
      {R"({"dsId":"ds2"})", "ds2", ""},
      {R"({"result":"Fail","error":{"msg":"T"}})", "", "服务端返回失败: T"},
      {R"({"result":"FAIL","response":{"dsId":"ds1"}})", "", "服务端返回失败"},
      {R"({"response":{}})", "", "响应中缺少 dsId"},
      {R"({"response":{"error":"inner"},"error":"outer"})", "", "响应中缺少 dsId: outer"},
      {"null", "", "响应为空"},
  };
  for (const Case& c : cases) {
    auto r = parseSingleDatasetCreateResponse(*json::unwrapJSON(c.response));
    // This looks at the first character, which is the terminating zero for an empty text, and so
    // picks the error branch.
    if (*c.dsId) {
      ASSERT_TRUE(r) << c.response;
      EXPECT_EQ(*r, c.dsId);
    } else {
      ASSERT_FALSE(r) << c.response;
      EXPECT_EQ(r.error().Text(), c.error) << c.response;
    }
  }
}

TEST(DatasetCreateResult, ErrorTextAndBatchError) {
  // The text is looked up as message first, then msg if message is empty. An error that is a plain
  // string is taken as it stands, and one of another type, such as the number 3, gives an empty
  // text.
  EXPECT_EQ(datasetResponseErrMsg(parse(R"({"error":{"message":"a","msg":"b"}})")), "a");
  EXPECT_EQ(datasetResponseErrMsg(parse(R"({"error":{"message":"","msg":"b"}})")), "b");
  EXPECT_EQ(datasetResponseErrMsg(parse(R"({"error":"s"})")), "s");
  EXPECT_EQ(datasetResponseErrMsg(parse(R"({"error":3})")), "");
  // No failures must give an empty error, not the heading with nothing behind it. Otherwise the
  // entries are joined with a semicolon and a blank.
  EXPECT_TRUE(datasetCreateBatchError({}).Empty());
  EXPECT_EQ(datasetCreateBatchError({"a: x", "b: y"}).Text(), "部分数据集未成功创建: a: x; b: y");
}

}  // namespace
}  // namespace commands
